// The one check of a list index, so that every toolkit list reports an index
// out of bounds with the same EListError text.
#pragma once

// Raises EListError "List index out of bounds (index)" unless 0 <= index < count.
void CheckListIndex(int index, int count);
