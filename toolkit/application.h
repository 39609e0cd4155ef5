// The application object: the message pump that long operations call between
// their steps, the standard error box for exceptions nothing catches, and the
// program's title.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

class TApplication {
  public:
    TApplication() = default;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Lets the program handle pending window messages: calls the installed
    // pump, does nothing when none is installed.
    void ProcessMessages();
    // Installs the pump (an empty function removes it); returns the previous one.
    std::function<void()> SetMessagePump(std::function<void()> pump);

    // For an exception that no handler caught: OnException when assigned,
    // else the standard error box. Call it inside a catch block to handle the
    // exception in flight.
    void HandleException();
    void HandleException(std::exception_ptr error);
    // The standard error box: the exception's message with a closing period,
    // an error box with an OK button.
    void ShowException(const std::exception& error);
    std::function<void(const std::exception&)> OnException;

    // A box with the button set and icon of flags (MB_YESNO | MB_ICONQUESTION,
    // ...); returns the pressed button (IDYES, ...).
    int MessageBox(const std::string& text, const std::string& caption, int flags);

    // The caption of plain boxes; by default the program's file name without
    // its folder and extension.
    std::string Title() const;
    void SetTitle(std::string title) { title_ = std::move(title); }
    // The program's full path ("" when the system does not tell it).
    std::string ExeName() const;

  private:
    std::function<void()> pump_;
    std::string title_;
};

extern TApplication Application;
