#include "component/DIduriza.h"
#include "toolkit/published_properties.h"
#include "toolkit/table.h"

namespace {
// Form text may name the class before any instance exists.
const bool kPropertiesRegistered = (DIdurizaor::RegisterProperties(), true);
}  // namespace

DIdurizaor::DIdurizaor(TComponent* AOwner)
    : TComponent(AOwner), sVersion("2.4"), FDriver("STANDARD") {
    RegisterProperties();
    FtblRepairTemp = new TTable(this);
}

DIdurizaor::~DIdurizaor() {
    // An owned component destroyed first leaves its owner's list.
    delete FtblRepairTemp;
    // The library session goes with the component that opened it.
    delete BDEUtil;
}

void DIdurizaor::RegisterProperties() {
    static const bool registered = [] {
        // Texts without a default are stored when not empty, so a stored
        // Driver replaces the constructor's "STANDARD"; Booleans are stored
        // only when true; tables are stored by name. Event handlers are bound
        // in code and are not part of the form text.
        ComponentRegistrar<DIdurizaor>("DIdurizaor")
            .String("NewIndexName", &DIdurizaor::NewIndexName, &DIdurizaor::SetNewIndexName)
            .String("NewIndexFieldName", &DIdurizaor::NewIndexFieldName,
                    &DIdurizaor::SetNewIndexFieldName)
            .String("ErrorLogFile", &DIdurizaor::ErrorLogFile, &DIdurizaor::SetErrorLogFile)
            .Reference<TTable>("ProtectedTable", &DIdurizaor::ProtectedTable,
                               &DIdurizaor::SetProtectedTable)
            .Reference<TTable>("DataMirrorTable", &DIdurizaor::DataMirrorTable,
                               &DIdurizaor::SetDataMirrorTable)
            .Reference<TTable>("StructureBackUp", &DIdurizaor::StructureBackUp,
                               &DIdurizaor::SetStructureBackUp)
            .Boolean("IsKillData", &DIdurizaor::IsKillData, &DIdurizaor::SetIsKillData, false)
            .Boolean("TUtilDLLinstalled", &DIdurizaor::TUtilDLLinstalled,
                     &DIdurizaor::SetTUtilDLLinstalled, false)
            .Boolean("UseTUtilForTest", &DIdurizaor::UseTUtilForTest,
                     &DIdurizaor::SetUseTUtilForTest, false)
            .Boolean("UseTUtilForRepair", &DIdurizaor::UseTUtilForRepair,
                     &DIdurizaor::SetUseTUtilForRepair, false)
            .String("Driver", &DIdurizaor::Driver, &DIdurizaor::SetDriverName)
            .Register();
        return true;
    }();
    (void)registered;
}

void DIdurizaor::SetNewIndexName(const std::string& Value) {
    FNewIndexFieldName.clear();
    FNewIndexName = Value;
}

void DIdurizaor::SetNewIndexFieldName(const std::string& Value) {
    FNewIndexName.clear();
    FNewIndexFieldName = Value;
}

void DIdurizaor::SetDriverName(const std::string& Value) {
    FDriver = Value;
}
