/*
 * Keeps the registry of component classes and answers questions about their published properties.
 * RegisterComponentClass fills it; the reader and the writer look classes up by name or by C++
 * type. Classes link to their parents, so property searches and lists include inherited entries.
 */
#include "toolkit/published_properties.h"

#include <map>
#include <typeindex>

namespace {

// Both maps point into classes. Each class is allocated separately, so growth of the vector does
// not move it and the pointers stay valid.
struct Registry {
    std::vector<std::unique_ptr<ComponentClass>> classes;
    std::map<std::type_index, const ComponentClass*> by_type;
    std::map<std::string, const ComponentClass*> by_name;  // folded names

    const ComponentClass& Add(ComponentClass component_class) {
        auto found = by_type.find(std::type_index(component_class.Type()));
        // Registering a type again returns the first entry and drops the new one, even if its name
        // differs.
        if (found != by_type.end()) return *found->second;
        std::string key = FoldedName(component_class.Name());
        // Names are compared folded, so two types whose names differ only in case collide.
        if (by_name.count(key) != 0) {
            throw EComponentError("Class " + component_class.Name() + " is registered already");
        }
        classes.push_back(std::make_unique<ComponentClass>(std::move(component_class)));
        const ComponentClass* added = classes.back().get();
        by_type.emplace(std::type_index(added->Type()), added);
        by_name.emplace(std::move(key), added);
        return *added;
    }
};

Registry& TheRegistry() {
    // Built on first use, so static initializers in other files can register classes in any order.
    // TComponent is added to the local r because RegisterComponentClass would enter this
    // unfinished initialization again.
    static Registry registry = [] {
        Registry r;
        r.Add(ComponentClass("TComponent", typeid(TComponent), nullptr,
                             [](TComponent* owner) { return new TComponent(owner); }, {}));
        return r;
    }();
    return registry;
}

}  // namespace

bool PropertyInfo::IsStored(const TComponent& component) const {
    PropertyValue value = get(component);
    // A default must equal what the constructor sets, since reading leaves an omitted property
    // untouched. With default 0 a value of 0 is omitted; without a default it is written.
    if (default_value) return value != *default_value;
    if (const auto* text = std::get_if<std::string>(&value)) return !text->empty();
    if (const auto* reference = std::get_if<TComponent*>(&value)) return *reference != nullptr;
    return true;
}

ComponentClass::ComponentClass(std::string name, const std::type_info& type,
                               const ComponentClass* parent, Factory factory,
                               std::vector<PropertyInfo> properties)
    : name_(std::move(name)),
      type_(&type),
      parent_(parent),
      factory_(std::move(factory)),
      properties_(std::move(properties)) {}

TComponent* ComponentClass::Create(TComponent* owner) const {
    // A class registered with an empty factory can be looked up and read into, but not created
    // from text.
    if (!factory_) throw EComponentError("Cannot create an instance of class " + name_);
    return factory_(owner);
}

// Inherited properties come first, from the topmost ancestor down, which is also the order in the
// written text.
std::vector<const PropertyInfo*> ComponentClass::Properties() const {
    std::vector<const PropertyInfo*> all =
        parent_ != nullptr ? parent_->Properties() : std::vector<const PropertyInfo*>{};
    for (const PropertyInfo& info : properties_) all.push_back(&info);
    return all;
}

// Searches the class itself before its parents, so a redeclared property hides the inherited one.
const PropertyInfo* ComponentClass::FindProperty(const std::string& name) const {
    for (const ComponentClass* c = this; c != nullptr; c = c->parent_) {
        for (const PropertyInfo& info : c->properties_) {
            if (SameName(info.name, name)) return &info;
        }
    }
    return nullptr;
}

const ComponentClass& RegisterComponentClass(ComponentClass component_class) {
    return TheRegistry().Add(std::move(component_class));
}

const ComponentClass* FindComponentClass(const std::type_info& type) {
    const Registry& registry = TheRegistry();
    auto found = registry.by_type.find(std::type_index(type));
    return found == registry.by_type.end() ? nullptr : found->second;
}

const ComponentClass* FindComponentClass(const std::string& name) {
    const Registry& registry = TheRegistry();
    auto found = registry.by_name.find(FoldedName(name));
    return found == registry.by_name.end() ? nullptr : found->second;
}

// typeid yields the object's dynamic type; if that exact type is not registered the result is
// null, with no fallback to a base class.
const ComponentClass* ClassOf(const TComponent& component) {
    return FindComponentClass(typeid(component));
}
