// The session with the verify-and-rebuild library. The module is loaded once
// for the process and never unloaded: sessions of other components and the
// error log's texts go on using it.
#include "component/tutility_module.h"
#include "engines/tutility.h"
#include "toolkit/dialogs.h"
#include "toolkit/exceptions.h"

int32_t TUtilDLL_handle = 0;

namespace diduriza::component {

namespace {
const char kLibraryName[] = "TUTIL32.DLL";
}  // namespace

std::string FunctionNotFoundText(const char* name) {
    return std::string(name) + " function not found in the TUtility.DLL";
}

void ShowTUtilityError(const std::string& text) {
    MessageDlg(text, mtError, {mbOK});
}

}  // namespace diduriza::component

using namespace diduriza::component;

TBDEUtil::TBDEUtil() {
    // A handle of 32 or less is a failed load: try again, so that a library
    // installed meanwhile is found.
    if (!TUtilityLoaded()) TUtilDLL_handle = diduriza::win::LoadLibrary(kLibraryName);
    if (!TUtilityLoaded()) {
        ShowTUtilityError("TUtility DLL not found or cannot be loaded !");
        return;
    }
    FTUtilDLLinstalled = true;
    const auto open_session = TUtilityFunction<pfTUInit>(kTUInit);
    if (open_session == nullptr) {
        ShowTUtilityError(FunctionNotFoundText(kTUInit));
        return;
    }
    Check(open_session(&vhTSes));
    FSessionOpen = true;
}

TBDEUtil::~TBDEUtil() {
    if (!TUtilityLoaded()) return;
    const auto end_session = TUtilityFunction<pfTUExit>(kTUExit);
    if (end_session == nullptr) {
        try {
            ShowTUtilityError(FunctionNotFoundText(kTUExit));
        } catch (...) {
            // A box that cannot be shown must not end the program here.
        }
        return;
    }
    // Nothing is left to do about a session the library will not end.
    if (FSessionOpen) end_session(vhTSes);
}

bool TBDEUtil::RestartSession() {
    const auto end_session = TUtilityFunction<pfTUExit>(kTUExit);
    if (end_session == nullptr) {
        ShowTUtilityError(FunctionNotFoundText(kTUExit));
        return false;
    }
    // A session that never opened, or whose last opening failed, has no end.
    if (FSessionOpen) {
        FSessionOpen = false;
        Check(end_session(vhTSes));
    }
    const auto open_session = TUtilityFunction<pfTUInit>(kTUInit);
    if (open_session == nullptr) {
        ShowTUtilityError(FunctionNotFoundText(kTUInit));
        return false;
    }
    Check(open_session(&vhTSes));
    FSessionOpen = true;
    return true;
}
