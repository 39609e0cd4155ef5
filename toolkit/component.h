// The base of every toolkit component: a name, an owner, and the components
// it owns. An owner destroys what it owns (the newest first); a component
// destroyed before its owner leaves the owner's list, so nothing is freed twice.
#pragma once

#include <string>
#include <vector>

#include "toolkit/names.h"

class TComponent {
  public:
    // owner may be null: the caller then destroys the component.
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();

    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }

    const std::string& Name() const { return name_; }
    // An empty name or an identifier (letter or '_', then letters, digits,
    // '_') that no other component of the same owner has, compared without
    // regard to case; otherwise raises EComponentError and keeps the old name.
    virtual void SetName(const std::string& name);

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    // The index-th owned component in order of creation; EListError when out of range.
    TComponent* Components(int index) const;
    // The owned component of that name (case-insensitive), or null.
    TComponent* FindComponent(const std::string& name) const;

    // True while form text is being applied to this component.
    bool Loading() const { return loading_; }
    // Called once the form text's values and references are all in place.
    virtual void Loaded();

    // Used by form-text reading around the application of stored values.
    void BeginLoading() { loading_ = true; }
    void EndLoading() { loading_ = false; }

  private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* owner_;
    std::string name_;
    std::vector<TComponent*> components_;
    bool loading_ = false;
};
