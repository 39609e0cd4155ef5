/*
 * Checks how message boxes raised by the toolkit reach the installed message service and how the
 * answer gets back to the caller. In the fixture tests a scripted service stands in for the user:
 * answers are queued before the call, a box takes the next one, and the request is recorded for
 * inspection. Dialog functions and the Application object both go through that service. The
 * remaining tests cover installing and restoring a service, the message pump, and a console
 * service that reads its answers from a stream.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "toolkit/application.h"
#include "toolkit/console_message_service.h"
#include "toolkit/dialogs.h"
#include "toolkit/exceptions.h"
#include "toolkit/scripted_message_service.h"

namespace {

class MessageServiceTest : public ::testing::Test {
  protected:
    ScriptedMessageService boxes_;
    // Declared after boxes_ and so destroyed before it: the previous service is back in place by
    // the time boxes_ goes away.
    ScopedMessageService installed_{&boxes_};
};

TEST_F(MessageServiceTest, MessageDlgReturnsTheScriptedAnswerAndRecordsTheBox) {
    // Answers are used in the order they were queued, so the first dialog gets mrRetry and the
    // second mrIgnore.
    boxes_.Answer(mrRetry).Answer(mrIgnore);
    EXPECT_EQ(MessageDlg("Cannot lock", mtConfirmation, mbRetryIgnore), mrRetry);
    EXPECT_EQ(MessageDlg("Cannot lock", mtConfirmation, mbRetryIgnore), mrIgnore);
    ASSERT_EQ(boxes_.Shown().size(), 2u);
    const MessageBoxRequest& box = boxes_.Shown()[0];
    EXPECT_EQ(box.text, "Cannot lock");
    EXPECT_EQ(box.caption, "Confirmation");
    EXPECT_EQ(box.type, mtConfirmation);
    EXPECT_EQ(box.buttons, (TMsgDlgButtons{mbRetry, mbIgnore}));
    EXPECT_EQ(boxes_.ScriptFaults(), 0);
    EXPECT_EQ(boxes_.PendingAnswers(), 0u);
}

TEST_F(MessageServiceTest, UnansweredBoxIsAScriptFault) {
    // Nothing is queued, so the service throws instead of inventing an answer.
    EXPECT_THROW(MessageDlg("Go ahead?", mtConfirmation, mbYesNo),
                 ScriptedMessageService::ScriptError);
    EXPECT_EQ(boxes_.ScriptFaults(), 1);
    ASSERT_EQ(boxes_.Shown().size(), 1u);  // still recorded
    EXPECT_EQ(boxes_.Shown()[0].text, "Go ahead?");
}

TEST_F(MessageServiceTest, AnswerThatIsNotAButtonOfTheBoxIsAScriptFault) {
    // Retry is not among Yes and No, so this answer is refused.
    boxes_.Answer(mrRetry);
    EXPECT_THROW(MessageDlg("Go ahead?", mtConfirmation, mbYesNo),
                 ScriptedMessageService::ScriptError);
    EXPECT_EQ(boxes_.ScriptFaults(), 1);
    // Closing a box is always possible.
    boxes_.Answer(mrCancel);
    // mrCancel comes back although the box has no Cancel button, and the refused mrRetry is no
    // longer at the head of the queue.
    EXPECT_EQ(MessageDlg("Go ahead?", mtConfirmation, mbYesNo), mrCancel);
}

TEST_F(MessageServiceTest, ScriptErrorIsNoToolkitException) {
    // Handlers that catch the toolkit's exceptions must not swallow a broken script.
    bool caught_as_toolkit = false;
    // The handler for Exception comes first, so it would catch a ScriptError derived from that
    // class and set the flag.
    try {
        ShowMessage("no answer queued");
    } catch (const Exception&) {
        caught_as_toolkit = true;
    } catch (const ScriptedMessageService::ScriptError&) {
    }
    EXPECT_FALSE(caught_as_toolkit);
}

TEST_F(MessageServiceTest, ShowMessageIsAnOkBoxCaptionedWithTheTitle) {
    Application.SetTitle("Demo");
    boxes_.Answer(mrOk);
    ShowMessage("Finished");
    // Application is global, so the title is reset before the assertions. A failing ASSERT leaves
    // the test at once and would otherwise carry "Demo" into later tests.
    Application.SetTitle("");
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].caption, "Demo");
    EXPECT_EQ(boxes_.Shown()[0].type, mtCustom);
    EXPECT_EQ(boxes_.Shown()[0].buttons, TMsgDlgButtons{mbOK});
}

TEST_F(MessageServiceTest, ApplicationMessageBoxMapsFlagsToButtonsAndIcon) {
    struct Case {
        int flags;
        TMsgDlgButtons buttons;
        TMsgDlgType type;
        int answer;
    };
    // The flags combine a button set with an icon, and the icon decides the type; without one the
    // type is mtCustom. The ID values are queued as they are and must come back unchanged.
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, {mbOK}, mtError, IDOK},
        {MB_OKCANCEL, mbOKCancel, mtCustom, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING, mbAbortRetryIgnore, mtWarning, IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION, mbYesNoCancel, mtConfirmation, IDNO},
        {MB_YESNO | MB_ICONINFORMATION, mbYesNo, mtInformation, IDYES},
        {MB_RETRYCANCEL, {mbRetry, mbCancel}, mtCustom, IDRETRY},
    };
    for (const Case& c : cases) {
        boxes_.Answer(c.answer);
        EXPECT_EQ(Application.MessageBox("text", "caption", c.flags), c.answer);
        // The boxes of earlier cases stay recorded, so the current one is the last.
        const MessageBoxRequest& box = boxes_.Shown().back();
        EXPECT_EQ(box.caption, "caption");
        EXPECT_EQ(box.buttons, c.buttons) << c.flags;
        EXPECT_EQ(box.type, c.type) << c.flags;
    }
    EXPECT_EQ(boxes_.ScriptFaults(), 0);
}

TEST_F(MessageServiceTest, UncaughtExceptionGoesToTheStandardErrorBox) {
    // One answer for each of the three boxes; a box without one would throw out of the handler.
    boxes_.Answer(mrOk).Answer(mrOk).Answer(mrOk);
    try {
        Check(0x2728);
    } catch (...) {
        // Takes no argument and works on the exception being handled, so it has to be called
        // inside a catch block.
        Application.HandleException();
    }
    try {
        throw Exception("Already has a period.");
    } catch (...) {
        Application.HandleException();
    }
    try {
        // An int has no message to show, so this one ends in the general text.
        throw 42;
    } catch (...) {
        Application.HandleException();
    }
    ASSERT_EQ(boxes_.Shown().size(), 3u);
    EXPECT_EQ(boxes_.Shown()[0].text, "Table does not exist.");
    EXPECT_EQ(boxes_.Shown()[0].type, mtError);
    EXPECT_EQ(boxes_.Shown()[0].buttons, TMsgDlgButtons{mbOK});
    EXPECT_EQ(boxes_.Shown()[1].text, "Already has a period.");
    EXPECT_EQ(boxes_.Shown()[2].text, "Unknown exception.");
}

TEST_F(MessageServiceTest, ShowExceptionEndsTheSentence) {
    boxes_.Answer(mrOk).Answer(mrOk);
    Application.ShowException(EListError("List index out of bounds (3)"));
    Application.ShowException(Exception("Stop!"));
    // A period is added where the message lacks a closing mark; "Stop!" already has one and stays
    // as it is.
    EXPECT_EQ(boxes_.Shown()[0].text, "List index out of bounds (3).");
    EXPECT_EQ(boxes_.Shown()[1].text, "Stop!");
}

TEST_F(MessageServiceTest, OnExceptionReplacesTheErrorBox) {
    std::string seen;
    // No answer is queued, so a box shown in spite of this handler would end in a ScriptError. The
    // lambda refers to a local variable and is therefore removed again below.
    Application.OnException = [&](const std::exception& e) { seen = e.what(); };
    try {
        throw EDatabaseError("Table name missing");
    } catch (...) {
        Application.HandleException();
    }
    Application.OnException = nullptr;
    EXPECT_EQ(seen, "Table name missing");
    EXPECT_TRUE(boxes_.Shown().empty());
}

TEST(MessageServiceInstallTest, ScopedServiceRestoresThePreviousOne) {
    // The address identifies the service in use, whichever one that is at the start.
    MessageService* before = &CurrentMessageService();
    ScriptedMessageService outer;
    {
        ScopedMessageService a(&outer);
        EXPECT_EQ(&CurrentMessageService(), &outer);
        ScriptedMessageService inner;
        {
            // Scopes nest: leaving this one must bring back outer, not the default.
            ScopedMessageService b(&inner);
            EXPECT_EQ(&CurrentMessageService(), &inner);
        }
        EXPECT_EQ(&CurrentMessageService(), &outer);
    }
    EXPECT_EQ(&CurrentMessageService(), before);
    // Installing returns the service that was there before, with null standing for the default.
    EXPECT_EQ(InstallMessageService(nullptr), nullptr);  // the default was in place
}

TEST(ApplicationTest, ProcessMessagesCallsTheInstalledPump) {
    Application.ProcessMessages();  // none installed: nothing happens
    int pumped = 0;
    auto previous = Application.SetMessagePump([&] { ++pumped; });
    Application.ProcessMessages();
    Application.ProcessMessages();
    // Puts the earlier pump back before pumped goes out of scope. The call after it must not be
    // counted, so the total stays at 2.
    Application.SetMessagePump(std::move(previous));
    Application.ProcessMessages();
    EXPECT_EQ(pumped, 2);
}

TEST(ApplicationTest, TitleDefaultsToTheProgramName) {
    // Relies on the test program being called toolkit_tests and on no title being left set by an
    // earlier test.
    EXPECT_EQ(Application.Title(), "toolkit_tests");
    EXPECT_NE(Application.ExeName().find("/toolkit_tests"), std::string::npos);
}

// Builds the request by hand, so the console service can be tested without being installed.
MessageBoxRequest Box(TMsgDlgButtons buttons) {
    MessageBoxRequest request;
    request.text = "Repair the table?";
    request.caption = "Confirmation";
    request.type = mtConfirmation;
    request.buttons = buttons;
    return request;
}

TEST(ConsoleMessageServiceTest, ReadsTheAnswerFromATerminal) {
    // The first line matches no button and the second is a short form of No.
    std::istringstream in("maybe\nn\n");
    std::ostringstream out;
    ConsoleMessageService console(in, out, /*interactive=*/true);
    EXPECT_EQ(console.Show(Box(mbYesNo)), mrNo);  // "maybe" is asked again
    EXPECT_NE(out.str().find("[Confirmation] Repair the table?"), std::string::npos);
    EXPECT_NE(out.str().find("Yes / No?"), std::string::npos);
}

TEST(ConsoleMessageServiceTest, TakesTheDefaultWithoutATerminalOrAtEndOfInput) {
    std::istringstream in("");
    std::ostringstream out;
    // Not interactive, so no question is answered from the stream and the given default mrYes is
    // returned when the box offers it.
    ConsoleMessageService batch(in, out, /*interactive=*/false, mrYes);
    EXPECT_EQ(batch.Show(Box(mbYesNo)), mrYes);
    // A default the box does not offer: the answer that goes no further.
    EXPECT_EQ(batch.Show(Box(mbRetryIgnore)), mrIgnore);
    // Interactive, but the stream is empty, so reading fails at once and the answer has to come
    // from the box's own buttons.
    ConsoleMessageService ended(in, out, /*interactive=*/true);
    struct Case {
        TMsgDlgButtons buttons;
        int answer;
    };
    // The expected answer is the most cautious button: No or Cancel before Yes, Ignore before
    // Retry, Abort where it is offered. A box with a single button yields that button.
    const Case cases[] = {
        {mbYesNo, mrNo},
        {{mbYes, mbCancel}, mrCancel},
        {mbRetryIgnore, mrIgnore},
        {mbAbortRetryIgnore, mrAbort},
        {{mbOK}, mrOk},
        {{mbRetry}, mrRetry},
    };
    for (const Case& c : cases) EXPECT_EQ(ended.Show(Box(c.buttons)), c.answer);
}

}  // namespace
