/*
 * Turns a component tree into form text that the reader can parse. WriteObject writes a header,
 * the stored properties and then the owned components, calling itself for those. ValueText picks
 * the notation by property kind. Whatever has no notation, such as an ordinal without an
 * identifier or a reference out of the tree, raises EComponentError, and the partly built string
 * is dropped.
 */
#include <vector>

#include "toolkit/exceptions.h"
#include "toolkit/form_text.h"
#include "toolkit/published_properties.h"

namespace {

// Bytes from 128 up count as quotable, so UTF-8 sequences pass through whole. Control bytes and
// 127 become # codes.
bool InQuotes(unsigned char c) {
    return c >= 32 && c != 127;
}

// Switches between quoted runs and # codes as the bytes require: a, line feed, b becomes
// 'a'#10'b'. An apostrophe inside quotes is doubled, so it's becomes 'it''s'. Empty text needs its
// own case, since the loop would write no quotes at all.
std::string Quoted(std::string_view text) {
    if (text.empty()) return "''";
    std::string out;
    bool open = false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (InQuotes(c) != open) {
            out += '\'';
            open = !open;
        }
        if (!open) {
            out += '#' + std::to_string(c);
        } else {
            out += ch;
            if (ch == '\'') out += '\'';
        }
    }
    if (open) out += '\'';
    return out;
}

const std::string& Identifier(const PropertyInfo& info, int64_t ordinal, const TComponent& c) {
    // The sign is tested first because a negative number cast to unsigned would turn into a huge
    // one.
    if (ordinal < 0 || static_cast<uint64_t>(ordinal) >= info.identifiers.size()) {
        throw EComponentError("Invalid value " + std::to_string(ordinal) + " of " + c.Name() + "." +
                              info.name);
    }
    return info.identifiers[static_cast<size_t>(ordinal)];
}

// Lists members by rising ordinal: bits 5 gives the identifiers 0 and 2. An empty set gives [],
// and a bit without an identifier raises the error of Identifier.
std::string SetText(const PropertyInfo& info, SetValue value, const TComponent& c) {
    std::string out = "[";
    for (size_t i = 0; i < 32; ++i) {
        if ((value.bits & (uint32_t{1} << i)) == 0) continue;
        // A length above 1 means that a member already follows the bracket.
        if (out.size() > 1) out += ", ";
        out += Identifier(info, static_cast<int64_t>(i), c);
    }
    return out + "]";
}

// A reference as a path of names from root: "Table1", "Panel1.Table1".
std::string ReferencePath(const TComponent& root, const TComponent* target,
                          const PropertyInfo& info, const TComponent& c) {
    if (target == nullptr) return "nil";
    std::vector<const TComponent*> chain;
    // Climbs from the target towards root, so the chain runs innermost first: for Panel1.Table1 it
    // holds Table1, then Panel1.
    for (const TComponent* t = target; t != nullptr && t != &root; t = t->Owner()) {
        chain.push_back(t);
    }
    // The climb ended at root only if the last link is owned by root; otherwise it ran out of
    // owners.
    bool in_tree = target == &root || (!chain.empty() && chain.back()->Owner() == &root);
    if (!in_tree) {
        throw EComponentError(c.Name() + "." + info.name +
                              " refers to a component outside the stored form");
    }
    // A reference to root itself is written as root's name. Other paths leave that name out,
    // because the reader searches the outer component for the first name.
    if (target == &root) chain.push_back(&root);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->Name().empty()) {
            throw EComponentError(c.Name() + "." + info.name +
                                  " refers to a component without a name");
        }
        if (!path.empty()) path += '.';
        path += (*it)->Name();
    }
    return path;
}

// The value returned by get must hold the type that belongs to the kind, or std::get throws.
std::string ValueText(const PropertyInfo& info, const TComponent& c, const TComponent& root) {
    PropertyValue value = info.get(c);
    switch (info.kind) {
        case PropertyKind::kString:
            return Quoted(std::get<std::string>(value));
        case PropertyKind::kInteger:
            return std::to_string(std::get<int64_t>(value));
        case PropertyKind::kBoolean:
            return std::get<bool>(value) ? "True" : "False";
        case PropertyKind::kEnumeration:
            return Identifier(info, std::get<int64_t>(value), c);
        case PropertyKind::kSet:
            return SetText(info, std::get<SetValue>(value), c);
        case PropertyKind::kComponent:
            return ReferencePath(root, std::get<TComponent*>(value), info, c);
    }
    return std::string();
}

void WriteObject(const TComponent& c, const TComponent& root, int depth, std::string* out) {
    // Looks up the exact class, so an unregistered subclass of a registered class is refused too.
    const ComponentClass* cls = ClassOf(c);
    if (cls == nullptr) {
        throw EComponentError("The class of component '" + c.Name() + "' is not registered");
    }
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    *out += indent + "object " + (c.Name().empty() ? "" : c.Name() + ": ") + cls->Name() + "\n";
    // Properties come before the owned components because the reader accepts no property after a
    // nested object.
    for (const PropertyInfo* info : cls->Properties()) {
        if (!info->IsStored(c)) continue;
        *out += indent + "  " + info->name + " = " + ValueText(*info, c, root) + "\n";
    }
    // Unnamed owned components are the owner's own parts, made by its constructor.
    for (int i = 0; i < c.ComponentCount(); ++i) {
        // A child without a name is skipped together with everything it owns.
        const TComponent* child = c.Components(i);
        if (!child->Name().empty()) WriteObject(*child, root, depth + 1, out);
    }
    *out += indent + "end\n";
}

}  // namespace

std::string WriteComponentText(const TComponent& root) {
    std::string out;
    WriteObject(root, root, 0, &out);
    return out;
}
