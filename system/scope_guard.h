// An undo step run when a scope is left by an exception, in place of
// try { ... } catch (...) { undo; throw; }:
//
//     const sys::OnFailure remove([&] { (void)env->Delete(path); });
//     WriteTheFile(path);  // a throw here deletes the file
//
// A scope left normally runs nothing. The exception that left the scope is
// the one to report: one the undo step throws in turn is dropped (it could
// not leave a destructor that unwinding runs anyway).
#pragma once

#include <exception>
#include <utility>

namespace diduriza::sys {

template <class Undo>
class OnFailure {
  public:
    explicit OnFailure(Undo undo)
        : undo_(std::move(undo)), exceptions_(std::uncaught_exceptions()) {}
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;

    ~OnFailure() {
        if (std::uncaught_exceptions() <= exceptions_) return;
        try {
            undo_();
        } catch (...) {
            // The first failure is the one to report.
        }
    }

  private:
    Undo undo_;
    int exceptions_;
};

}  // namespace diduriza::sys
