/*
 * Checks that a tree of components can be written as form text and rebuilt from it. The sample
 * classes below are registered with names, accessors and defaults for their published properties,
 * and the writer and the reader are tested against that registration. Some tests build a tree in
 * code and look at the text, others feed text in and look at the components, the Loaded call or
 * the line an error reports. The fixture registers the classes before a test body runs, since a
 * named component of an unregistered class cannot be written.
 */
#include "toolkit/form_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/exceptions.h"
#include "toolkit/published_properties.h"

namespace {

// The order must match the names given to Enumeration in RegisterSampleClasses: shBlue has the
// value 2 and is written as the third name.
enum TShade { shRed, shGreen, shBlue };

// One bit for each name given to Set, in the same order. kOptLock | kOptRetry is 2 + 4 = 6 and is
// written as [optLock, optRetry].
constexpr uint32_t kOptLog = 1u << 0;
constexpr uint32_t kOptLock = 1u << 1;
constexpr uint32_t kOptRetry = 1u << 2;

// Publishes one string, registered without a default. An empty TableName leaves no line in the
// text, as tblMade and tblBackup show in the first test.
class TSampleTable : public TComponent {
  public:
    using TComponent::TComponent;
    const std::string& TableName() const { return table_name_; }
    void SetTableName(const std::string& v) { table_name_ = v; }

  private:
    std::string table_name_;
};

// Adds no property of its own, so whatever the registry finds on it must come from TSampleTable.
class TSampleOtherTable : public TSampleTable {
  public:
    using TSampleTable::TSampleTable;
};

// Shaped like the guarding component: constructor defaults, an unnamed part
// it owns, references to tables of its form.
class TSampleGuard : public TComponent {
  public:
    // Driver is registered without a default, so this constructor value is unknown to the writer:
    // "Driver = 'STANDARD'" appears in the text although no test step set it.
    explicit TSampleGuard(TComponent* owner) : TComponent(owner), driver_("STANDARD") {
        // The guard is the owner, so this part counts as one of its components. A guard read from
        // text gets it from this constructor, which is why its count is 1 and not 0.
        part_ = new TSampleTable(this);  // not stored: it has no name
    }
    const std::string& ErrorLogFile() const { return log_; }
    void SetErrorLogFile(const std::string& v) { log_ = v; }
    const std::string& Driver() const { return driver_; }
    void SetDriver(const std::string& v) { driver_ = v; }
    bool IsKillData() const { return kill_; }
    void SetIsKillData(bool v) { kill_ = v; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v) { enabled_ = v; }
    int Retries() const { return retries_; }
    void SetRetries(int v) { retries_ = v; }
    short Small() const { return small_; }
    void SetSmall(short v) { small_ = v; }
    TShade Shade() const { return shade_; }
    void SetShade(TShade v) { shade_ = v; }
    uint32_t Options() const { return options_; }
    void SetOptions(uint32_t v) { options_ = v; }
    TSampleTable* ProtectedTable() const { return protected_; }
    void SetProtectedTable(TSampleTable* v) { protected_ = v; }
    TSampleTable* StructureBackUp() const { return backup_; }
    void SetStructureBackUp(TSampleTable* v) { backup_ = v; }

    // Records what a component can see at the moment Loaded is called. The base call comes first,
    // and the loading flag is sampled after it.
    void Loaded() override {
        TComponent::Loaded();
        ++loaded_calls;
        loading_seen_in_loaded = Loading();
        // Follows the reference rather than just testing it, so the test can tell whether the
        // table's own properties were already set. Without a reference the result is an empty
        // string.
        table_name_seen_in_loaded = protected_ != nullptr ? protected_->TableName() : "";
    }

    int loaded_calls = 0;
    // Starts as true, the opposite of what the test expects, so the check cannot pass unless
    // Loaded has run.
    bool loading_seen_in_loaded = true;
    std::string table_name_seen_in_loaded;
    // Public so that a test can aim a reference at a component without a name.
    TSampleTable* part_;

  private:
    std::string log_;
    std::string driver_;
    // From here to options_ the initial values must equal the defaults in RegisterSampleClasses.
    // If Retries started at 4 while 3 stayed registered, a guard set to 3 would be written without
    // the line and come back as 4.
    bool kill_ = false;
    bool enabled_ = true;
    int retries_ = 3;
    // A short, so that the value 40000 in the fault cases is beyond its upper limit of 32767.
    short small_ = 0;
    TShade shade_ = shRed;
    uint32_t options_ = kOptLog;
    TSampleTable* protected_ = nullptr;
    TSampleTable* backup_ = nullptr;
};

// A form that makes one of its components in its constructor.
class TSampleForm : public TComponent {
  public:
    // The component gets its name here, before any text is read, so the reader can find tblMade by
    // name and fill it in.
    explicit TSampleForm(TComponent* owner) : TComponent(owner) {
        made_ = new TSampleTable(this);
        made_->SetName("tblMade");
    }
    std::string caption;
    TSampleTable* made_;
};

// RegisterSampleClasses leaves this type out, so ClassOf returns null for it and the writer throws
// once such a component has a name.
class TUnregistered : public TComponent {
  public:
    using TComponent::TComponent;
};

void RegisterSampleClasses() {
    // A static local is initialised once in a process, so the lambda registers the classes on the
    // first call and later calls from SetUp do nothing.
    static bool done = [] {
        ComponentRegistrar<TSampleTable>("TSampleTable")
            .String("TableName", &TSampleTable::TableName, &TSampleTable::SetTableName)
            .Register();
        ComponentRegistrar<TSampleOtherTable>("TSampleOtherTable")
            .Inherits<TSampleTable>()
            .Register();
        // Properties are written in the order of these calls, which the expected text of the first
        // test depends on. The last argument of Boolean, Integer, Enumeration and Set is the
        // default that keeps a value out of the text.
        ComponentRegistrar<TSampleGuard>("TSampleGuard")
            .String("ErrorLogFile", &TSampleGuard::ErrorLogFile, &TSampleGuard::SetErrorLogFile)
            .String("Driver", &TSampleGuard::Driver, &TSampleGuard::SetDriver)
            .Reference<TSampleTable>("ProtectedTable", &TSampleGuard::ProtectedTable,
                                     &TSampleGuard::SetProtectedTable)
            .Reference<TSampleTable>("StructureBackUp", &TSampleGuard::StructureBackUp,
                                     &TSampleGuard::SetStructureBackUp)
            .Boolean("IsKillData", &TSampleGuard::IsKillData, &TSampleGuard::SetIsKillData, false)
            .Boolean("Enabled", &TSampleGuard::Enabled, &TSampleGuard::SetEnabled, true)
            .Integer("Retries", &TSampleGuard::Retries, &TSampleGuard::SetRetries, 3)
            .Integer("Small", &TSampleGuard::Small, &TSampleGuard::SetSmall, 0)
            .Enumeration("Shade", {"shRed", "shGreen", "shBlue"}, &TSampleGuard::Shade,
                         &TSampleGuard::SetShade, shRed)
            .Set("Options", {"optLog", "optLock", "optRetry"}, &TSampleGuard::Options,
                 &TSampleGuard::SetOptions, SetValue{kOptLog})
            .Register();
        // The caption is a plain field without accessor methods, so two lambdas stand in for the
        // member pointers used above.
        ComponentRegistrar<TSampleForm>("TSampleForm")
            .String(
                "Caption", [](const TSampleForm& f) { return f.caption; },
                [](TSampleForm& f, const std::string& v) { f.caption = v; })
            .Register();
        return true;
    }();
    (void)done;
}

class FormTextTest : public ::testing::Test {
  protected:
    void SetUp() override { RegisterSampleClasses(); }
};

// The form of the tests: a guard between its two tables.
struct SampleForm {
    // Held by value and without an owner; the pointers below refer to components created with this
    // form as their owner.
    TSampleForm form{nullptr};
    TSampleTable* protected_table;
    TSampleTable* backup;
    TSampleGuard* guard;

    // The order of creation is the order in the text: tblMade from the form's constructor, then
    // tblProtected, tblBackup and Guarantor1.
    SampleForm() {
        form.SetName("frmDemoMain");
        protected_table = new TSampleTable(&form);
        protected_table->SetName("tblProtected");
        protected_table->SetTableName("CUSTOMER.DB");
        backup = new TSampleTable(&form);
        backup->SetName("tblBackup");
        guard = new TSampleGuard(&form);
        guard->SetName("Guarantor1");
    }
};

TEST_F(FormTextTest, WritesOnlyValuesThatDifferFromTheirDefaults) {
    SampleForm f;
    f.form.caption = "Guard's demo";
    f.guard->SetErrorLogFile("Errorlog.txt");
    f.guard->SetProtectedTable(f.protected_table);
    // A negative value that differs from the default 3, so the line is written with its sign.
    f.guard->SetRetries(-7);
    f.guard->SetShade(shBlue);
    f.guard->SetOptions(kOptLock | kOptRetry);
    // The quote inside the caption is doubled. StructureBackUp is null and IsKillData, Enabled and
    // Small equal their defaults, so none of them has a line.
    EXPECT_EQ(WriteComponentText(f.form),
              "object frmDemoMain: TSampleForm\n"
              "  Caption = 'Guard''s demo'\n"
              "  object tblMade: TSampleTable\n"
              "  end\n"
              "  object tblProtected: TSampleTable\n"
              "    TableName = 'CUSTOMER.DB'\n"
              "  end\n"
              "  object tblBackup: TSampleTable\n"
              "  end\n"
              "  object Guarantor1: TSampleGuard\n"
              "    ErrorLogFile = 'Errorlog.txt'\n"
              "    Driver = 'STANDARD'\n"
              "    ProtectedTable = tblProtected\n"
              "    Retries = -7\n"
              "    Shade = shBlue\n"
              "    Options = [optLock, optRetry]\n"
              "  end\n"
              "end\n");
}

TEST_F(FormTextTest, RoundTripRestoresValuesAndReferences) {
    SampleForm f;
    f.form.caption = "It's 'quoted'";
    f.guard->SetErrorLogFile("logs/Errorlog.txt");
    f.guard->SetDriver("PARADOX");
    f.guard->SetIsKillData(true);
    f.guard->SetEnabled(false);
    f.guard->SetProtectedTable(f.protected_table);
    f.guard->SetStructureBackUp(f.backup);
    // The empty set differs from the default [optLog] and has to be written out. Were it left out,
    // the copy would keep optLog from its constructor.
    f.guard->SetOptions(0);
    const std::string text = WriteComponentText(f.form);

    // The class named in the text decides what is created. No owner is passed, so the unique_ptr
    // takes charge of the result.
    std::unique_ptr<TComponent> copy(ReadNewComponent(text, nullptr));
    auto* form = dynamic_cast<TSampleForm*>(copy.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->Name(), "frmDemoMain");
    EXPECT_EQ(form->caption, "It's 'quoted'");
    // The constructor's tblMade is reused, not made twice.
    ASSERT_EQ(form->ComponentCount(), 4);
    // The four components are tblMade, tblProtected, tblBackup and Guarantor1; the first must be
    // the very object the constructor stored in made_.
    EXPECT_EQ(form->Components(0), form->made_);
    auto* guard = dynamic_cast<TSampleGuard*>(form->FindComponent("Guarantor1"));
    ASSERT_NE(guard, nullptr);
    EXPECT_EQ(guard->ErrorLogFile(), "logs/Errorlog.txt");
    EXPECT_EQ(guard->Driver(), "PARADOX");
    EXPECT_TRUE(guard->IsKillData());
    EXPECT_FALSE(guard->Enabled());
    EXPECT_EQ(guard->Options(), 0u);
    // The original form is still alive, so comparing with the copy's own components shows that
    // references were resolved within the copy and do not point back into f.
    EXPECT_EQ(guard->ProtectedTable(), form->FindComponent("tblProtected"));
    EXPECT_EQ(guard->StructureBackUp(), form->FindComponent("tblBackup"));
    EXPECT_EQ(guard->ProtectedTable()->TableName(), "CUSTOMER.DB");
    EXPECT_EQ(guard->ComponentCount(), 1);  // its own part, not a stored copy
    // Writing the copy again must give the same text, which also covers the order of components
    // and properties not checked one by one.
    EXPECT_EQ(WriteComponentText(*form), text);
}

TEST_F(FormTextTest, AbsentPropertiesKeepTheConstructorDefaults) {
    // References to components read later resolve; Loaded comes after them.
    const char* text =
        "object frmDemoMain: TSampleForm\n"
        "  object Guarantor1: TSampleGuard\n"
        "    ProtectedTable = tblProtected\n"
        "  end\n"
        "  object tblProtected: TSampleTable\n"
        "    TableName = 'ORDERS.DB'\n"
        "  end\n"
        "end\n";
    // Reads into a form that already exists, unlike ReadNewComponent. Its tblMade is not mentioned
    // in the text.
    TSampleForm form(nullptr);
    ReadComponentText(text, &form);
    auto* guard = dynamic_cast<TSampleGuard*>(form.FindComponent("Guarantor1"));
    ASSERT_NE(guard, nullptr);
    // The text sets just ProtectedTable on this guard, so this value and those that follow come
    // from the constructor.
    EXPECT_EQ(guard->Driver(), "STANDARD");
    EXPECT_FALSE(guard->IsKillData());
    EXPECT_TRUE(guard->Enabled());
    EXPECT_EQ(guard->Retries(), 3);
    EXPECT_EQ(guard->Options(), kOptLog);
    EXPECT_EQ(guard->loaded_calls, 1);
    EXPECT_FALSE(guard->loading_seen_in_loaded);
    // The table stands after the guard in the text, yet its TableName was set when the guard's
    // Loaded ran.
    EXPECT_EQ(guard->table_name_seen_in_loaded, "ORDERS.DB");
    EXPECT_FALSE(guard->Loading());
}

TEST_F(FormTextTest, StringsRoundTripWhateverTheirBytes) {
    // The explicit length 10 (3 + 1 + 6) keeps the zero byte and what follows it; a plain literal
    // would end at "nul". The empty string passes without a line in the text, since the copy
    // starts out empty.
    const std::string cases[] = {
        "",
        "'",
        "it's",
        "\n\r",
        "line one\n\rline two",
        "caf\xC3\xA9 \xE2\x82\xAC",  // UTF-8 stays as it is
        "\xFF\xFE not UTF-8",
        std::string("nul\0inside", 10),
        "#not a code",
        "tab\there\x7F",
    };
    for (const std::string& value : cases) {
        TSampleTable table(nullptr);
        table.SetName("t");
        table.SetTableName(value);
        std::string text = WriteComponentText(table);
        // A fresh component for each value, so that nothing left from the value before can make
        // the comparison pass.
        TSampleTable copy(nullptr);
        ReadComponentText(text, &copy);
        EXPECT_EQ(copy.TableName(), value) << text;
    }
    TSampleTable table(nullptr);
    table.SetTableName("a\n\rb");
    // A component without a name has just its class after "object". The control characters stand
    // outside the quotes as decimal codes: \n is #10 and \r is #13.
    EXPECT_EQ(WriteComponentText(table), "object TSampleTable\n  TableName = 'a'#10#13'b'\nend\n");
}

TEST_F(FormTextTest, ReadsCharacterCodesAndJoinedPieces) {
    TSampleTable table(nullptr);
    // Codes are Unicode code points, not bytes: #233 becomes the two UTF-8 bytes C3 A9, the
    // hexadecimal #$20AC becomes E2 82 AC, and #65 is A. The plus sign joins a piece on the next
    // line, and the line ends here are \r\n.
    ReadComponentText(
        "object t: TSampleTable\r\n"
        "  TableName = 'caf'#233' '#$20AC#65 +\r\n"
        "    ' and more'\r\n"
        "end\r\n",
        &table);
    EXPECT_EQ(table.TableName(),
              "caf\xC3\xA9 \xE2\x82\xAC"
              "A and more");
}

TEST_F(FormTextTest, FaultsInTheTextNameTheirLine) {
    struct Case {
        const char* what;
        // Null selects the deeply nested text built below, which is too long to spell out here.
        const char* text;
        int line;
    };
    const Case cases[] = {
        {"unknown property", "object f: TSampleForm\n  Caption = 'x'\n  Colour = 1\nend\n", 3},
        {"unterminated string", "object f: TSampleForm\n  Caption = 'x\nend\n", 2},
        {"wrong value kind", "object f: TSampleForm\n\n  Caption = 12\nend\n", 3},
        {"bad Boolean",
         "object f: TSampleForm\n object g: TSampleGuard\n  IsKillData = Yes\n end\nend\n", 3},
        {"unknown enumeration identifier",
         "object f: TSampleForm\n object g: TSampleGuard\n  Shade = shPink\n end\nend\n", 3},
        {"unknown set member",
         "object f: TSampleForm\n object g: TSampleGuard\n  Options = [optLog,\n optX]\n "
         "end\nend\n",
         4},
        {"integer too large for the property",
         "object f: TSampleForm\n object g: TSampleGuard\n  Small = 40000\n end\nend\n", 3},
        {"integer beyond 64 bits",
         "object f: TSampleForm\n object g: TSampleGuard\n  Retries = 99999999999999999999\n"
         " end\nend\n",
         3},
        {"unresolved reference",
         "object f: TSampleForm\n object g: TSampleGuard\n  ProtectedTable = tblGone\n end\nend\n",
         3},
        {"reference to a component of another class",
         "object f: TSampleForm\n object g: TSampleGuard\n  ProtectedTable = h\n end\n"
         " object h: TSampleGuard\n end\nend\n",
         3},
        {"unknown class", "object f: TSampleForm\n  object x: TNoSuchClass\n  end\nend\n", 2},
        {"existing component of another class",
         "object f: TSampleForm\n  object tblMade: TSampleGuard\n  end\nend\n", 2},
        {"outer class mismatch", "object f: TSampleGuard\nend\n", 1},
        {"duplicate name",
         "object f: TSampleForm\n object a: TSampleTable\n end\n"
         " object A: TSampleTable\n end\nend\n",
         4},
        {"missing end", "object f: TSampleForm\n  Caption = 'x'\n", 3},
        {"text after the end", "object f: TSampleForm\nend\nend\n", 3},
        {"invalid character", "object f: TSampleForm\n  Caption = @\nend\n", 2},
        {"bad character code", "object f: TSampleForm\n  Caption = #1114112\nend\n", 2},
        {"nesting beyond any form", nullptr, 66},
    };
    std::string deep = "object f: TSampleForm\n";
    for (int i = 0; i < 100; ++i) deep += "object t" + std::to_string(i) + ": TSampleTable\n";
    for (const Case& c : cases) {
        // A new form for each case, so one failed read cannot affect the next.
        TSampleForm form(nullptr);
        try {
            ReadComponentText(c.text != nullptr ? c.text : deep, &form);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": read without error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Line(), c.line) << c.what << ": " << e.Message();
            EXPECT_NE(e.Message().find("Line " + std::to_string(c.line)), std::string::npos)
                << e.Message();
        }
        // What the reader made is gone again; what the constructor made stays.
        EXPECT_EQ(form.ComponentCount(), 1) << c.what;
        EXPECT_EQ(form.Components(0), form.made_) << c.what;
        // A failed read must also end the loading state, or the form would go on behaving as if it
        // were being read.
        EXPECT_FALSE(form.Loading()) << c.what;
    }
}

TEST_F(FormTextTest, NestedReferencesUseAPathOfNames) {
    SampleForm f;
    // The form does not own this table directly, so its bare name would not be found among the
    // form's components. The reference is written as a path from the outermost component down.
    auto* inner = new TSampleTable(f.guard);  // owned by the guard, named
    inner->SetName("tblInner");
    f.guard->SetProtectedTable(inner);
    const std::string text = WriteComponentText(f.form);
    EXPECT_NE(text.find("ProtectedTable = Guarantor1.tblInner\n"), std::string::npos) << text;
    std::unique_ptr<TComponent> copy(ReadNewComponent(text, nullptr));
    auto* guard = dynamic_cast<TSampleGuard*>(copy->FindComponent("Guarantor1"));
    ASSERT_NE(guard, nullptr);
    ASSERT_NE(guard->ProtectedTable(), nullptr);
    // The path must lead to the table inside the copied guard, not to the one in f.
    EXPECT_EQ(guard->ProtectedTable(), guard->FindComponent("tblInner"));
}

TEST_F(FormTextTest, WriterRefusesWhatTextCannotHold) {
    SampleForm f;
    new TUnregistered(&f.form);  // unnamed: skipped
    EXPECT_NO_THROW(WriteComponentText(f.form));
    (new TUnregistered(&f.form))->SetName("odd");
    // The same class is refused once it has a name, because it then has to be stored and has no
    // registered class to be stored under.
    EXPECT_THROW(WriteComponentText(f.form), EComponentError);

    // A second form is needed because f still holds the named component that makes writing fail.
    SampleForm g;
    // It has no owner and lies outside the form, so no path of names leads to it from there.
    TSampleTable stranger(nullptr);
    stranger.SetName("stranger");
    g.guard->SetProtectedTable(&stranger);
    EXPECT_THROW(WriteComponentText(g.form), EComponentError);
    g.guard->SetProtectedTable(g.guard->part_);  // unnamed
    EXPECT_THROW(WriteComponentText(g.form), EComponentError);
    // With the reference gone the same form can be written, which shows that the reference alone
    // caused both failures. It also drops the pointer to the local table.
    g.guard->SetProtectedTable(nullptr);
    EXPECT_NO_THROW(WriteComponentText(g.form));
}

TEST_F(FormTextTest, RegistryKnowsInheritedPropertiesAndRefusesATakenName) {
    // The lower-case spelling checks that class names are found regardless of case; TABLENAME
    // below does the same for properties.
    const ComponentClass* other = FindComponentClass("tsampleothertable");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Parent(), FindComponentClass(typeid(TSampleTable)));
    ASSERT_NE(other->FindProperty("TABLENAME"), nullptr);
    // The class declares no property itself, so the one counted is TableName from its parent.
    EXPECT_EQ(other->Properties().size(), 1u);
    EXPECT_EQ(ClassOf(TUnregistered(nullptr)), nullptr);
    // The name already belongs to another type, so registration must throw rather than replace
    // that entry.
    EXPECT_THROW(ComponentRegistrar<TUnregistered>("TSampleTable").Register(), EComponentError);
    // A type registered again keeps its first entry.
    const ComponentClass& again = ComponentRegistrar<TSampleTable>("TSampleTable").Register();
    EXPECT_EQ(&again, FindComponentClass(typeid(TSampleTable)));
    // The second registrar declares no properties. A count of 1 shows that the first entry, with
    // TableName, was kept.
    EXPECT_EQ(again.Properties().size(), 1u);
}

}  // namespace
