/*
 * Guards list access by throwing EListError for a negative or too large index.
 */
#include "toolkit/list_index.h"

#include <string>

#include "toolkit/exceptions.h"

void CheckListIndex(int index, int count) {
    if (index < 0 || index >= count) {
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    }
}
