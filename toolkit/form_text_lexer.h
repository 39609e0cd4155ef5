// Splits form text into tokens: identifiers, integers, strings (quoted runs
// and #nnn characters, already decoded to UTF-8) and the symbols = : [ ] , + .
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class FormTokenKind { kIdentifier, kString, kInteger, kSymbol, kEnd };

struct FormToken {
    FormTokenKind kind = FormTokenKind::kEnd;
    std::string text;     // identifier, decoded string, or the symbol
    int64_t integer = 0;  // kInteger
    int line = 1;         // where the token starts, from 1
};

class FormTextLexer {
  public:
    explicit FormTextLexer(std::string_view text) : text_(text) {}

    // The next token; at the end of the text, kEnd. Raises EReadError for
    // text that is no token.
    FormToken Next();
    const FormToken& Peek();

  private:
    FormToken Scan();
    void SkipBlanks();
    FormToken ScanString();
    FormToken ScanInteger();
    // After '#': a decimal or $hex character code, appended as UTF-8.
    void ScanCharacterCode(std::string* out);
    bool AtEnd() const { return pos_ >= text_.size(); }
    char Current() const { return text_[pos_]; }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    bool peeked_ = false;
    FormToken peek_;
};
