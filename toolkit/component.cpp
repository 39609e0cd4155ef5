/*
 * Keeps the two-way link between an owner and the components it owns. Construction appends a
 * component to its owner's list and destruction takes it out again, so the list holds live
 * pointers in order of creation. Name checks and lookups walk that same list, one level deep.
 */
#include "toolkit/component.h"

#include <algorithm>

#include "toolkit/exceptions.h"
#include "toolkit/list_index.h"

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    if (owner_ != nullptr) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
    // Each owned component removes itself from components_ as it goes.
    while (!components_.empty()) delete components_.back();
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const std::string& name) {
    // A change of case alone is taken before the duplicate check, which would otherwise find this
    // very component and refuse "button1" for "Button1". Setting an empty name again also ends
    // here.
    if (SameName(name, name_)) {
        name_ = name;
        return;
    }
    if (!name.empty() && !IsIdentifier(name)) {
        throw EComponentError("'" + name + "' is not a valid component name");
    }
    if (!name.empty() && owner_ != nullptr && owner_->FindComponent(name) != nullptr) {
        throw EComponentError("A component named " + name + " already exists");
    }
    name_ = name;
}

TComponent* TComponent::Components(int index) const {
    CheckListIndex(index, ComponentCount());
    return components_[static_cast<size_t>(index)];
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Unnamed components may be several under one owner, so an empty name finds none of them.
    if (name.empty()) return nullptr;
    for (TComponent* component : components_) {
        if (SameName(component->name_, name)) return component;
    }
    return nullptr;
}

void TComponent::Loaded() {}

void TComponent::InsertComponent(TComponent* component) {
    components_.push_back(component);
}

void TComponent::RemoveComponent(TComponent* component) {
    auto it = std::find(components_.begin(), components_.end(), component);
    if (it != components_.end()) components_.erase(it);
}
