// The published properties of component classes: what form text stores of a
// component. A class registers its name, its base class, a factory, and each
// property with a reader, a writer and a default; the form-text writer and
// reader work from this registry alone.
//
//   ComponentRegistrar<TMyTable>("TMyTable")
//       .Inherits<TComponent>()
//       .String("TableName", &TMyTable::TableName, &TMyTable::SetTableName)
//       .Boolean("ReadOnly", &TMyTable::ReadOnly, &TMyTable::SetReadOnly, false)
//       .Register();
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "toolkit/component.h"
#include "toolkit/exceptions.h"

enum class PropertyKind { kString, kInteger, kBoolean, kEnumeration, kSet, kComponent };

// A set property's members: bit i stands for identifier i.
struct SetValue {
    uint32_t bits = 0;
    bool operator==(const SetValue&) const = default;
};

// string (kString), int64_t (kInteger, and the ordinal of kEnumeration),
// bool (kBoolean), SetValue (kSet), TComponent* (kComponent).
using PropertyValue = std::variant<std::string, int64_t, bool, SetValue, TComponent*>;

struct PropertyInfo {
    std::string name;
    PropertyKind kind = PropertyKind::kString;
    // The identifiers of an enumeration's values or a set's members, by ordinal.
    std::vector<std::string> identifiers;
    std::function<PropertyValue(const TComponent&)> get;
    std::function<void(TComponent&, const PropertyValue&)> set;
    // A value equal to the default is not stored. Without a default, a text
    // is stored when not empty, a reference when assigned, anything else always.
    std::optional<PropertyValue> default_value;
    // kComponent: whether a component may be assigned (is of the right class).
    std::function<bool(const TComponent*)> accepts;

    bool IsStored(const TComponent& component) const;
};

class ComponentClass {
  public:
    using Factory = std::function<TComponent*(TComponent* owner)>;

    ComponentClass(std::string name, const std::type_info& type, const ComponentClass* parent,
                   Factory factory, std::vector<PropertyInfo> properties);

    const std::string& Name() const { return name_; }
    const std::type_info& Type() const { return *type_; }
    const ComponentClass* Parent() const { return parent_; }
    bool CanCreate() const { return static_cast<bool>(factory_); }
    // A new instance owned by owner; EComponentError for a class without a factory.
    TComponent* Create(TComponent* owner) const;
    // The base classes' properties first, then the class's own.
    std::vector<const PropertyInfo*> Properties() const;
    // By name, without regard to case; null when there is none.
    const PropertyInfo* FindProperty(const std::string& name) const;

  private:
    std::string name_;
    const std::type_info* type_;
    const ComponentClass* parent_;
    Factory factory_;
    std::vector<PropertyInfo> properties_;
};

// Adds a class to the registry and returns the registered entry. A type that
// is registered already keeps its first entry; a name taken by another type
// raises EComponentError.
const ComponentClass& RegisterComponentClass(ComponentClass component_class);
// The class registered for exactly this type, or null. TComponent itself is
// always registered.
const ComponentClass* FindComponentClass(const std::type_info& type);
// By class name, without regard to case, or null.
const ComponentClass* FindComponentClass(const std::string& name);
// The registered class of a component's dynamic type, or null.
const ComponentClass* ClassOf(const TComponent& component);

// Builds the ComponentClass of T; getters and setters are anything
// std::invoke can call with (const T&) or (T&, value): member functions,
// lambdas.
template <class T>
class ComponentRegistrar {
    static_assert(std::is_base_of_v<TComponent, T>);

  public:
    explicit ComponentRegistrar(std::string name) : name_(std::move(name)) {
        if constexpr (std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>) {
            factory_ = [](TComponent* owner) -> TComponent* { return new T(owner); };
        }
    }

    template <class Base>
    ComponentRegistrar& Inherits() {
        static_assert(std::is_base_of_v<Base, T>);
        parent_ = FindComponentClass(typeid(Base));
        if (parent_ == nullptr) throw EComponentError("Base class of " + name_ + " not registered");
        return *this;
    }

    template <class Getter, class Setter>
    ComponentRegistrar& String(std::string name, Getter get, Setter set,
                               std::optional<std::string> default_value = {}) {
        return Add<std::string>(std::move(name), PropertyKind::kString, {}, get, set,
                                Wrap(default_value));
    }
    template <class Getter, class Setter>
    ComponentRegistrar& Integer(std::string name, Getter get, Setter set,
                                std::optional<int64_t> default_value = {}) {
        return Add<int64_t>(std::move(name), PropertyKind::kInteger, {}, get, set,
                            Wrap(default_value));
    }
    template <class Getter, class Setter>
    ComponentRegistrar& Boolean(std::string name, Getter get, Setter set,
                                std::optional<bool> default_value = {}) {
        return Add<bool>(std::move(name), PropertyKind::kBoolean, {}, get, set,
                         Wrap(default_value));
    }
    // identifiers: the enumeration's values in ordinal order.
    template <class Getter, class Setter>
    ComponentRegistrar& Enumeration(std::string name, std::vector<std::string> identifiers,
                                    Getter get, Setter set,
                                    std::optional<int64_t> default_value = {}) {
        return Add<int64_t>(std::move(name), PropertyKind::kEnumeration, std::move(identifiers),
                            get, set, Wrap(default_value));
    }
    // identifiers: the set's possible members, bit i for identifier i.
    template <class Getter, class Setter>
    ComponentRegistrar& Set(std::string name, std::vector<std::string> identifiers, Getter get,
                            Setter set, std::optional<SetValue> default_value = {}) {
        return Add<SetValue>(std::move(name), PropertyKind::kSet, std::move(identifiers), get, set,
                             Wrap(default_value));
    }
    // A reference to another component of class Target (or one derived from it).
    template <class Target, class Getter, class Setter>
    ComponentRegistrar& Reference(std::string name, Getter get, Setter set) {
        PropertyInfo info;
        info.name = std::move(name);
        info.kind = PropertyKind::kComponent;
        info.get = [get](const TComponent& c) -> PropertyValue {
            Target* target = std::invoke(get, Self(c));
            return static_cast<TComponent*>(target);
        };
        info.set = [set, name = info.name](TComponent& c, const PropertyValue& v) {
            TComponent* value = std::get<TComponent*>(v);
            Target* target = dynamic_cast<Target*>(value);
            if (value != nullptr && target == nullptr) {
                throw EComponentError("Invalid property value for " + name);
            }
            std::invoke(set, Self(c), target);
        };
        info.accepts = [](const TComponent* c) {
            return c == nullptr || dynamic_cast<const Target*>(c) != nullptr;
        };
        properties_.push_back(std::move(info));
        return *this;
    }

    const ComponentClass& Register() {
        if (parent_ == nullptr && !std::is_same_v<T, TComponent>) {
            parent_ = FindComponentClass(typeid(TComponent));
        }
        return RegisterComponentClass(ComponentClass(std::move(name_), typeid(T), parent_,
                                                     std::move(factory_), std::move(properties_)));
    }

  private:
    static const T& Self(const TComponent& c) { return dynamic_cast<const T&>(c); }
    static T& Self(TComponent& c) { return dynamic_cast<T&>(c); }

    template <class V>
    static std::optional<PropertyValue> Wrap(const std::optional<V>& v) {
        if (!v) return std::nullopt;
        return PropertyValue(*v);
    }

    template <class Value, class Getter, class Setter>
    ComponentRegistrar& Add(std::string name, PropertyKind kind,
                            std::vector<std::string> identifiers, Getter get, Setter set,
                            std::optional<PropertyValue> default_value) {
        PropertyInfo info;
        info.name = std::move(name);
        info.kind = kind;
        info.identifiers = std::move(identifiers);
        info.get = [get](const TComponent& c) -> PropertyValue {
            return PropertyValue(std::in_place_type<Value>,
                                 ToValue<Value>(std::invoke(get, Self(c))));
        };
        info.set = [set](TComponent& c, const PropertyValue& v) {
            using Native = std::remove_cvref_t<std::invoke_result_t<Getter, const T&>>;
            std::invoke(set, Self(c), FromValue<Native>(std::get<Value>(v)));
        };
        info.default_value = std::move(default_value);
        properties_.push_back(std::move(info));
        return *this;
    }

    // The registry keeps ordinals for enumerations and bits for sets; the
    // class may use its own enum and integer types.
    template <class Value, class Native>
    static Value ToValue(const Native& native) {
        if constexpr (std::is_same_v<Value, SetValue> && std::is_integral_v<Native>) {
            return SetValue{static_cast<uint32_t>(native)};
        } else if constexpr (std::is_enum_v<Native>) {
            return static_cast<Value>(static_cast<std::underlying_type_t<Native>>(native));
        } else {
            return static_cast<Value>(native);
        }
    }

    template <class Native, class Value>
    static Native FromValue(const Value& value) {
        if constexpr (std::is_same_v<Value, SetValue> && std::is_integral_v<Native>) {
            return static_cast<Native>(value.bits);
        } else if constexpr (std::is_same_v<Value, int64_t> && !std::is_same_v<Native, bool> &&
                             (std::is_integral_v<Native> || std::is_enum_v<Native>)) {
            using Limits = std::numeric_limits<
                typename std::conditional_t<std::is_enum_v<Native>, std::underlying_type<Native>,
                                            std::type_identity<Native>>::type>;
            if (std::cmp_less(value, Limits::min()) || std::cmp_greater(value, Limits::max())) {
                throw EComponentError("Property value out of range: " + std::to_string(value));
            }
            return static_cast<Native>(value);
        } else {
            return static_cast<Native>(value);
        }
    }

    std::string name_;
    const ComponentClass* parent_ = nullptr;
    ComponentClass::Factory factory_;
    std::vector<PropertyInfo> properties_;
};
