// Form text: the stored properties of a component and of the named
// components it owns, as the toolkit writes them with a form.
//
//   object Guarantor1: DIdurizaor
//     ErrorLogFile = 'Errorlog.txt'
//     ProtectedTable = tblProtected
//     IsKillData = True
//     object Child1: TSomething
//     end
//   end
//
// Texts are single-quoted with quotes doubled; control characters are
// written as #nn outside the quotes; other bytes (UTF-8) stay as they are.
// The reader also takes #nnn above 127 (a Unicode code point) and '+'
// joining string pieces across lines.
#pragma once

#include <string>
#include <string_view>

#include "toolkit/component.h"

// The form text of root. Raises EComponentError for a component whose class
// is not registered or a reference that form text cannot express.
std::string WriteComponentText(const TComponent& root);

// Applies form text to an existing root whose registered class the text's
// outer object names. Nested objects are found among their owner's
// components by name, or created. Stored values are applied after the
// constructors ran, references are resolved by name once everything is read,
// then every loaded component's Loaded() is called. Faults in the text raise
// EReadError with the line; components the reader created are then destroyed.
void ReadComponentText(std::string_view text, TComponent* root);

// Creates the outer object of the text, owned by owner (which may be null:
// the caller then owns the result), and reads the rest into it.
TComponent* ReadNewComponent(std::string_view text, TComponent* owner);
