/*
 * Checks how TComponent owners and the components they own work together: order of destruction,
 * early deletion, lookup by name or index, and the rules for names. Components made with new are
 * freed by their owner, so the tests delete one by hand only where that is the point.
 */
#include "toolkit/component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/exceptions.h"

namespace {

// Records the order in which components are destroyed.
class Probe : public TComponent {
  public:
    Probe(TComponent* owner, std::string name, std::vector<std::string>* destroyed)
        : TComponent(owner), destroyed_(destroyed) {
        SetName(name);
    }
    // This body runs before the base destructor frees the owned components, so an owner's name is
    // recorded ahead of theirs. The vector has to outlive the probes.
    ~Probe() override { destroyed_->push_back(Name()); }

  private:
    std::vector<std::string>* destroyed_;
};

TEST(ComponentTest, OwnerDestroysOwnedComponentsNewestFirst) {
    std::vector<std::string> destroyed;
    {
        Probe form(nullptr, "Form", &destroyed);
        new Probe(&form, "First", &destroyed);
        auto* second = new Probe(&form, "Second", &destroyed);
        // Owned by second, not by form: it is missing from form's count of 3 and is destroyed
        // directly after Second.
        new Probe(second, "Grandchild", &destroyed);
        new Probe(&form, "Third", &destroyed);
        ASSERT_EQ(form.ComponentCount(), 3);
    }
    EXPECT_EQ(destroyed,
              (std::vector<std::string>{"Form", "Third", "Second", "Grandchild", "First"}));
}

TEST(ComponentTest, ComponentDestroyedFirstLeavesItsOwner) {
    std::vector<std::string> destroyed;
    {
        Probe form(nullptr, "Form", &destroyed);
        auto* first = new Probe(&form, "First", &destroyed);
        new Probe(&form, "Second", &destroyed);
        // Deleting an owned component must also take it off the owner's list, or form would free
        // it a second time.
        delete first;
        ASSERT_EQ(form.ComponentCount(), 1);
        EXPECT_EQ(form.Components(0)->Name(), "Second");
        EXPECT_EQ(form.FindComponent("First"), nullptr);
    }
    // Each destroyed exactly once.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"First", "Form", "Second"}));
}

TEST(ComponentTest, FindsOwnedComponentsByNameWithoutRegardToCase) {
    TComponent form(nullptr);
    auto* table = new TComponent(&form);
    table->SetName("tblCustomer");
    EXPECT_EQ(table->Owner(), &form);
    EXPECT_EQ(form.FindComponent("TBLCUSTOMER"), table);
    EXPECT_EQ(form.FindComponent("tblOrders"), nullptr);
    EXPECT_EQ(form.FindComponent(""), nullptr);
}

TEST(ComponentTest, ComponentsOutOfRangeRaisesListError) {
    TComponent form(nullptr);
    new TComponent(&form);
    EXPECT_NO_THROW(form.Components(0));
    // With one component owned, 0 is the only valid index; the count itself is already out of
    // range.
    EXPECT_THROW(form.Components(1), EListError);
    EXPECT_THROW(form.Components(-1), EListError);
}

TEST(ComponentTest, RejectsInvalidAndDuplicateNamesAndKeepsTheOldName) {
    TComponent form(nullptr);
    auto* a = new TComponent(&form);
    auto* b = new TComponent(&form);
    a->SetName("Table1");
    b->SetName("Table2");
    for (const char* bad : {"1Table", "Table 2", "Tab-le", "Täble"}) {
        EXPECT_THROW(b->SetName(bad), EComponentError) << bad;
    }
    // The duplicate check ignores case and fails before the name changes, so b is still Table2
    // afterwards.
    EXPECT_THROW(b->SetName("TABLE1"), EComponentError);
    EXPECT_EQ(b->Name(), "Table2");
    b->SetName("TABLE2");  // its own name in another case
    EXPECT_EQ(b->Name(), "TABLE2");
    b->SetName("");
    a->SetName("");  // several unnamed components may share an owner
    EXPECT_EQ(form.FindComponent("Table1"), nullptr);
}

}  // namespace
