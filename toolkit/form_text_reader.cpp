/*
 * Builds a component tree from form text by recursive descent: ReadOuter takes the outer header,
 * then ReadBody sets the properties and calls itself for nested objects. Names in the text are
 * looked up among the registered component classes, whose property entries give the kind of value
 * to parse and the setter to call. References to other components wait in fixups_ until the end of
 * the text, since their targets may come later. loaded_ and created_ record what was read into and
 * what was made, so that Read can finish the loading or undo it.
 */
#include <algorithm>
#include <vector>

#include "system/scope_guard.h"
#include "toolkit/exceptions.h"
#include "toolkit/form_text.h"
#include "toolkit/form_text_lexer.h"
#include "toolkit/published_properties.h"

namespace {

// Bounds the recursion of ReadBody. The outer object has depth 0, so 64 levels fit below it and an
// object at level 65 raises EReadError.
constexpr int kMaxNesting = 64;

// A reference read before the component it names may exist.
struct Fixup {
    // The component whose property receives the reference, not the one referred to; not owned
    // here.
    TComponent* component;
    // Points into a registered class. The registry keeps its classes at fixed addresses, so the
    // pointer holds until the fixups are resolved.
    const PropertyInfo* property;
    // The dotted name split at its dots: Panel1.Table1 is held as two entries.
    std::vector<std::string> path;
    // Line of the property name, kept because the lexer is at the end of the text when the fixup
    // is resolved.
    int line;
};

// Serves a single Read: the lists below grow while reading and are not reset.
class FormTextReader {
  public:
    // The lexer keeps a view, so the characters of text must outlive the reader.
    explicit FormTextReader(std::string_view text) : lexer_(text) {}

    // Reads the whole text into root, or (root null) into a new component
    // owned by owner, and returns the outer component.
    TComponent* Read(TComponent* root, TComponent* owner) {
        // created_ holds just the components made here, so a failed read does not delete the
        // caller's root or components found in it, though values already set on those stay.
        // Loading ends before the deletion because loaded_ also points to the created components.
        const diduriza::sys::OnFailure undo([&] {
            for (TComponent* c : loaded_) c->EndLoading();
            // Newest first: a created component goes before its created owner.
            for (auto it = created_.rbegin(); it != created_.rend(); ++it) delete *it;
        });
        TComponent* outer = ReadOuter(root, owner);
        Expect(FormTokenKind::kEnd, "end of text");
        // Runs before EndLoading, so the setters of references, like those of other properties,
        // are called while the components are still loading.
        ResolveFixups(outer);
        // Loading ends for the whole tree before the first Loaded call, so a Loaded method meets
        // no component still marked as loading. Both loops go from owner to owned, the order in
        // which ReadBody filled the list.
        for (TComponent* c : loaded_) c->EndLoading();
        for (TComponent* c : loaded_) c->Loaded();
        return outer;
    }

  private:
    // Marked noreturn so that functions with a result, such as ClassNamed and ReadValue, may end
    // in a call to it.
    [[noreturn]] void Fail(const std::string& message, int line) {
        throw EReadError(message, line);
    }

    // Consumes the token even when its kind is wrong; the error carries that token's own line.
    FormToken Expect(FormTokenKind kind, const char* what) {
        FormToken token = lexer_.Next();
        if (token.kind != kind) Fail(std::string(what) + " expected", token.line);
        return token;
    }

    void ExpectSymbol(char symbol) {
        FormToken token = lexer_.Next();
        if (token.kind != FormTokenKind::kSymbol || token.text[0] != symbol) {
            Fail("'" + std::string(1, symbol) + "' expected", token.line);
        }
    }

    // Looks ahead without consuming: after a true result the caller still has to take the symbol
    // with lexer_.Next().
    bool PeekSymbol(char symbol) {
        const FormToken& token = lexer_.Peek();
        return token.kind == FormTokenKind::kSymbol && token.text[0] == symbol;
    }

    // The lexer has no keyword kind, so object and end arrive as identifiers and are told apart
    // here, in any case of letters.
    bool PeekKeyword(const char* keyword) {
        const FormToken& token = lexer_.Peek();
        return token.kind == FormTokenKind::kIdentifier && SameName(token.text, keyword);
    }

    struct Header {
        std::string name;
        std::string class_name;
        int line;
    };

    // "object Name: TClass", or "object TClass" for an unnamed outer object.
    Header ReadHeader() {
        FormToken keyword = Expect(FormTokenKind::kIdentifier, "'object'");
        if (!SameName(keyword.text, "object")) Fail("'object' expected", keyword.line);
        Header header;
        header.line = keyword.line;
        FormToken first = Expect(FormTokenKind::kIdentifier, "Component name");
        // One token of lookahead decides the form: the first identifier is the name if a colon
        // follows, otherwise it is already the class and the name stays empty.
        if (PeekSymbol(':')) {
            lexer_.Next();
            header.name = first.text;
            header.class_name = Expect(FormTokenKind::kIdentifier, "Class name").text;
        } else {
            header.class_name = first.text;
        }
        return header;
    }

    const ComponentClass& ClassNamed(const Header& header) {
        const ComponentClass* cls = FindComponentClass(header.class_name);
        if (cls == nullptr) Fail("Class " + header.class_name + " not found", header.line);
        return *cls;
    }

    // Turns a name refused by SetName into a read error with the header's line. An unnamed outer
    // object passes the empty name.
    void Rename(TComponent* c, const Header& header) {
        try {
            c->SetName(header.name);
        } catch (const EComponentError& e) {
            Fail(e.Message(), header.line);
        }
    }

    TComponent* ReadOuter(TComponent* root, TComponent* owner) {
        Header header = ReadHeader();
        if (root == nullptr) {
            const ComponentClass& cls = ClassNamed(header);
            root = cls.Create(owner);
            // Recorded before the renaming and the body, so that a failure in either still deletes
            // it.
            created_.push_back(root);
        } else {
            // Text is read into an existing root only if the root's exact class is registered
            // under the name in the header; a base class does not match.
            const ComponentClass* cls = ClassOf(*root);
            if (cls == nullptr || !SameName(cls->Name(), header.class_name)) {
                Fail("Class " + header.class_name + " does not match the component read into",
                     header.line);
            }
        }
        Rename(root, header);
        ReadBody(root);
        return root;
    }

    // Returns the owner's component of that name if there is one, as when a constructor has
    // already made it, and creates it otherwise. A reused component stays out of created_ and so
    // survives a failed read.
    TComponent* NestedComponent(TComponent* owner, const Header& header) {
        if (header.name.empty()) Fail("Component name expected", header.line);
        TComponent* existing = owner->FindComponent(header.name);
        if (existing != nullptr) {
            // A component enters loaded_ when its body starts, so finding it there means that an
            // earlier object in the text had the same name.
            if (std::find(loaded_.begin(), loaded_.end(), existing) != loaded_.end()) {
                Fail("Component " + header.name + " is read twice", header.line);
            }
            const ComponentClass* cls = ClassOf(*existing);
            if (cls == nullptr || !SameName(cls->Name(), header.class_name)) {
                Fail("Component " + header.name + " is not of class " + header.class_name,
                     header.line);
            }
            return existing;
        }
        TComponent* created = ClassNamed(header).Create(owner);
        created_.push_back(created);
        Rename(created, header);
        return created;
    }

    // Properties, then nested objects, then "end".
    void ReadBody(TComponent* c, int depth = 0) {
        // Precedes the first setter call. The entry in loaded_ is what makes Read call the
        // matching EndLoading, on success and on failure.
        c->BeginLoading();
        loaded_.push_back(c);
        // The property loop stops at object or end, so neither word can serve as a property name.
        // At the end of the text ReadProperty raises an error, which keeps the loop from running
        // on.
        const ComponentClass* cls = ClassOf(*c);
        while (!PeekKeyword("object") && !PeekKeyword("end")) ReadProperty(c, *cls);
        while (PeekKeyword("object")) {
            Header header = ReadHeader();
            // Real forms nest a few levels; a deeper text is damaged or hostile.
            if (depth >= kMaxNesting) Fail("Objects nested too deeply", header.line);
            ReadBody(NestedComponent(c, header), depth + 1);
        }
        // A property placed after a nested object ends up here: it is an identifier, but not end,
        // and is refused.
        FormToken end = Expect(FormTokenKind::kIdentifier, "'end'");
        if (!SameName(end.text, "end")) Fail("'end' expected", end.line);
    }

    void ReadProperty(TComponent* c, const ComponentClass& cls) {
        FormToken name = Expect(FormTokenKind::kIdentifier, "Property name");
        const PropertyInfo* info = cls.FindProperty(name.text);
        if (info == nullptr) {
            Fail("Property " + c->Name() + "." + name.text + " does not exist", name.line);
        }
        ExpectSymbol('=');
        // References take their own path because their value cannot be set until the target
        // exists.
        if (info->kind == PropertyKind::kComponent) {
            ReadReference(c, *info, name.line);
            return;
        }
        // Parsed outside the try block, so syntax errors keep their own message and line.
        PropertyValue value = ReadValue(*info);
        try {
            info->set(*c, value);
        } catch (const EReadError&) {
            // An error that already has a line passes unchanged instead of being wrapped by the
            // handler below.
            throw;
        } catch (const Exception& e) {
            Fail("Error reading " + c->Name() + "." + info->name + ": " + e.Message(), name.line);
        }
    }

    PropertyValue ReadValue(const PropertyInfo& info) {
        switch (info.kind) {
            case PropertyKind::kString:
                return ReadString();
            case PropertyKind::kInteger:
                return Expect(FormTokenKind::kInteger, "Integer value").integer;
            case PropertyKind::kBoolean: {
                FormToken token = Expect(FormTokenKind::kIdentifier, "True or False");
                if (SameName(token.text, "True")) return true;
                if (SameName(token.text, "False")) return false;
                Fail("True or False expected", token.line);
            }
            case PropertyKind::kEnumeration:
                return OrdinalOf(info, Expect(FormTokenKind::kIdentifier, "Identifier"));
            case PropertyKind::kSet:
                return ReadSet(info);
            case PropertyKind::kComponent:
                break;
        }
        // Reached for kComponent, which ReadProperty sends to ReadReference before it gets here.
        Fail("Invalid property kind", lexer_.Peek().line);
    }

    // Joins pieces linked by plus signs, so 'ab' + 'cd' gives abcd. A plus sign with no string
    // after it is an error.
    std::string ReadString() {
        std::string text = Expect(FormTokenKind::kString, "String value").text;
        while (PeekSymbol('+')) {
            lexer_.Next();
            text += Expect(FormTokenKind::kString, "String value").text;
        }
        return text;
    }

    // The ordinal is the position in the identifier list: with taLeft, taRight, taCenter the text
    // tacenter gives 2.
    int64_t OrdinalOf(const PropertyInfo& info, const FormToken& token) {
        for (size_t i = 0; i < info.identifiers.size(); ++i) {
            if (SameName(info.identifiers[i], token.text)) return static_cast<int64_t>(i);
        }
        Fail("Invalid property value " + token.text + " for " + info.name, token.line);
    }

    SetValue ReadSet(const PropertyInfo& info) {
        ExpectSymbol('[');
        SetValue value;
        if (PeekSymbol(']')) {
            lexer_.Next();
            return value;
        }
        for (;;) {
            FormToken member = Expect(FormTokenKind::kIdentifier, "Set member");
            int64_t ordinal = OrdinalOf(info, member);
            // The set has 32 bits, and shifting a 32-bit value by 32 or more is undefined.
            if (ordinal >= 32) Fail("Set member out of range", member.line);
            // Members with ordinals 0 and 2 give 1 | 4 = 5; a repeated member changes nothing.
            value.bits |= uint32_t{1} << ordinal;
            // The bracket is left in the lexer here and consumed after the loop. After a comma
            // another member must follow.
            if (PeekSymbol(']')) break;
            ExpectSymbol(',');
        }
        lexer_.Next();
        return value;
    }

    // "nil" at once; a name or a dotted path once everything is read.
    void ReadReference(TComponent* c, const PropertyInfo& info, int line) {
        Fixup fixup{c, &info, {}, line};
        fixup.path.push_back(Expect(FormTokenKind::kIdentifier, "Component name").text);
        while (PeekSymbol('.')) {
            lexer_.Next();
            fixup.path.push_back(Expect(FormTokenKind::kIdentifier, "Component name").text);
        }
        // Only a lone nil means no component; it needs no lookup, so it is set at once.
        if (fixup.path.size() == 1 && SameName(fixup.path[0], "nil")) {
            Apply(fixup, nullptr);
            return;
        }
        fixups_.push_back(std::move(fixup));
    }

    void Apply(const Fixup& fixup, TComponent* target) {
        const std::string where = fixup.component->Name() + "." + fixup.property->name;
        // Checked before the setter runs, so that a target of the wrong class is reported by name.
        if (!fixup.property->accepts(target)) {
            Fail("Invalid property value for " + where + ": " + target->Name() +
                     " is of another class",
                 fixup.line);
        }
        try {
            fixup.property->set(*fixup.component, target);
        } catch (const Exception& e) {
            Fail("Error reading " + where + ": " + e.Message(), fixup.line);
        }
    }

    // The first name is the outer component or one of its components; each
    // further name is a component owned by the one before.
    static TComponent* Resolve(TComponent* outer, const std::vector<std::string>& path) {
        // The outer component's own name wins over a component of the same name inside it.
        // Form1.Panel1 starts at the outer Form1, while Panel1.Table1 starts with a search in it.
        TComponent* c = SameName(path[0], outer->Name()) && !outer->Name().empty()
                            ? outer
                            : outer->FindComponent(path[0]);
        for (size_t i = 1; c != nullptr && i < path.size(); ++i) c = c->FindComponent(path[i]);
        return c;
    }

    // Works in text order, so a component's references are set after its other properties,
    // wherever they stood in the text.
    void ResolveFixups(TComponent* outer) {
        for (const Fixup& fixup : fixups_) {
            TComponent* target = Resolve(outer, fixup.path);
            if (target == nullptr) {
                std::string name;
                for (const std::string& part : fixup.path) name += (name.empty() ? "" : ".") + part;
                Fail("Unresolved reference to " + name + " in " + fixup.component->Name() + "." +
                         fixup.property->name,
                     fixup.line);
            }
            Apply(fixup, target);
        }
    }

    FormTextLexer lexer_;
    // In reading order, an owner before the components nested in it.
    std::vector<TComponent*> loaded_;
    std::vector<TComponent*> created_;
    std::vector<Fixup> fixups_;
};

}  // namespace

// The root stays the caller's: it is not entered in created_, so a failed read does not delete it.
void ReadComponentText(std::string_view text, TComponent* root) {
    if (root == nullptr) throw EReadError("No component to read into", 1);
    FormTextReader(text).Read(root, nullptr);
}

// If the read fails, the new component and those created inside it are deleted before the
// exception reaches the caller.
TComponent* ReadNewComponent(std::string_view text, TComponent* owner) {
    return FormTextReader(text).Read(nullptr, owner);
}
