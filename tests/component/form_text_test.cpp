/*
 * Writes component trees as form text and reads such text back, checking the property values on
 * both sides. Each form is a plain TComponent root holding a DIdurizaor and, where needed, the
 * tables it refers to. References travel as sibling names, so they have to be resolved again
 * within the form that was read. The fixture registers the classes before a test body runs.
 */
#include "toolkit/form_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "component/DIduriza.h"
#include "toolkit/published_properties.h"
#include "toolkit/table.h"

namespace {

// The form the component sits on: the tables it refers to are its siblings.
class FormTextTest : public ::testing::Test {
  protected:
    FormTextTest() {
        DIdurizaor::RegisterProperties();
        // The fixture is constructed anew for each test in the same process, so the lookup keeps
        // TTable from being registered a second time.
        if (FindComponentClass(typeid(TTable)) == nullptr) {
            ComponentRegistrar<TTable>("TTable")
                .String("TableName", &TTable::TableName, &TTable::SetTableName)
                .Register();
        }
    }

    // The caller owns the root and must keep it alive while using components found in it.
    static std::unique_ptr<TComponent> ReadForm(const std::string& text) {
        return std::unique_ptr<TComponent>(ReadNewComponent(text, nullptr));
    }
    static DIdurizaor& Guarantor(const TComponent& form) {
        auto* component = dynamic_cast<DIdurizaor*>(form.FindComponent("Guarantor1"));
        EXPECT_NE(component, nullptr);
        return *component;
    }
};

TEST_F(FormTextTest, StoredPropertiesRoundTrip) {
    TComponent form(nullptr);
    form.SetName("Form1");
    auto* protected_table = new TTable(&form);
    protected_table->SetName("tblProtected");
    auto* backup = new TTable(&form);
    backup->SetName("tblBackup");
    auto* guarantor = new DIdurizaor(&form);
    guarantor->SetName("Guarantor1");
    guarantor->SetErrorLogFile("Errorlog.txt");
    guarantor->SetNewIndexName("ByName");
    guarantor->SetProtectedTable(protected_table);
    guarantor->SetStructureBackUp(backup);
    guarantor->SetIsKillData(true);
    guarantor->SetUseTUtilForRepair(true);
    guarantor->SetDriverName("PARADOX");

    const std::string text = WriteComponentText(form);
    // Three notations are pinned: text in quotes, a table as its bare component name, a Boolean as
    // True.
    EXPECT_NE(text.find("Driver = 'PARADOX'"), std::string::npos) << text;
    EXPECT_NE(text.find("ProtectedTable = tblProtected"), std::string::npos) << text;
    EXPECT_NE(text.find("IsKillData = True"), std::string::npos) << text;
    // Defaults are not stored: false Booleans, empty texts, absent tables.
    for (const char* absent : {"UseTUtilForTest", "TUtilDLLinstalled", "NewIndexFieldName",
                               "DataMirrorTable", "Version", "Password"}) {
        // The search covers the whole text, so a listed name must not be part of a stored one:
        // NewIndexFieldName does not occur in NewIndexName.
        EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    }

    const std::unique_ptr<TComponent> copy = ReadForm(text);
    DIdurizaor& read = Guarantor(*copy);
    EXPECT_EQ(read.ErrorLogFile(), "Errorlog.txt");
    EXPECT_EQ(read.NewIndexName(), "ByName");
    EXPECT_EQ(read.NewIndexFieldName(), "");
    // Comparing with the copy's own tables shows that the names were resolved in the new form, not
    // to the tables of the original.
    EXPECT_EQ(read.ProtectedTable(), copy->FindComponent("tblProtected"));
    EXPECT_EQ(read.StructureBackUp(), copy->FindComponent("tblBackup"));
    EXPECT_EQ(read.DataMirrorTable(), nullptr);
    EXPECT_TRUE(read.IsKillData());
    EXPECT_TRUE(read.UseTUtilForRepair());
    EXPECT_FALSE(read.UseTUtilForTest());
    EXPECT_FALSE(read.TUtilDLLinstalled());
    EXPECT_EQ(read.Driver(), "PARADOX");
    // The text holds no Version, so this value comes from the component itself.
    EXPECT_EQ(read.Version(), "2.4");
}

TEST_F(FormTextTest, AbsentPropertiesKeepTheConstructorsValues) {
    const std::unique_ptr<TComponent> form = ReadForm(
        "object Form1: TComponent\n"
        "  object Guarantor1: DIdurizaor\n"
        "    UseTUtilForTest = True\n"
        "  end\n"
        "end\n");
    DIdurizaor& read = Guarantor(*form);
    EXPECT_EQ(read.Driver(), "STANDARD");
    EXPECT_TRUE(read.UseTUtilForTest());
    EXPECT_FALSE(read.IsKillData());
    EXPECT_EQ(read.ErrorLogFile(), "");
    EXPECT_EQ(read.ProtectedTable(), nullptr);
}

TEST_F(FormTextTest, ADefaultComponentStoresOnlyItsDriver) {
    TComponent form(nullptr);
    form.SetName("Form1");
    auto* guarantor = new DIdurizaor(&form);
    guarantor->SetName("Guarantor1");
    // The whole text is compared, which also fixes indentation and line ends. Driver is written
    // although it still has the constructor's value.
    EXPECT_EQ(WriteComponentText(form),
              "object Form1: TComponent\n"
              "  object Guarantor1: DIdurizaor\n"
              "    Driver = 'STANDARD'\n"
              "  end\n"
              "end\n");
}

}  // namespace
