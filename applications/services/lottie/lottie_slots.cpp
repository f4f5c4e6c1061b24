// SPDX-License-Identifier: Apache-2.0
#include "lottie_slots.h"

#include "core/check.h"
#include "core/memmgr.h"

#include <cjson/cJSON.h>

#include <string>
#include <string_view>

// Owns the parsed cJSON tree. lottie_slots_print writes slot values into this tree in place, so
// after a print the document itself holds the resolved properties.
struct LottieSlots {
    cJSON* document;
};

namespace {

// A slot value that can stand in for a property: {"p": {...}}.
const cJSON* slot_property(const cJSON* slot) {
    // Returns null for a missing slot, which cJSON yields as a null item, and for a "p" that is
    // not an object; callers take null to mean the slot has no usable value.
    const cJSON* property = cJSON_GetObjectItemCaseSensitive(slot, "p");
    return cJSON_IsObject(property) ? property : nullptr;
}

// Sets `object`'s members to those of `property`, keeping its "sid".
void property_set(cJSON* object, const cJSON* property) {
    // The next member is read before the current one is detached and deleted, because detaching
    // unlinks it from the list. Every member except "sid" is dropped, including any without a
    // name.
    cJSON* member = object->child;
    while (member != nullptr) {
        cJSON* next = member->next;
        if (member->string == nullptr || std::string_view(member->string) != "sid") {
            cJSON_Delete(cJSON_DetachItemViaPointer(object, member));
        }
        member = next;
    }
    // Each copied member is a deep duplicate, so the slot table keeps its own value. For example,
    // {"sid":"c","a":1,"k":[1,0,0,1]} with slot "c" = {"p":{"a":0,"k":[0,0,1,1]}} becomes
    // {"sid":"c","a":0,"k":[0,0,1,1]}.
    for (const cJSON* item = property->child; item != nullptr; item = item->next) {
        if (item->string != nullptr && std::string_view(item->string) != "sid") {
            cJSON_AddItemToObject(object, item->string, cJSON_Duplicate(item, true));
        }
    }
}

// Walks every object and array depth first. A node whose "sid" names no slot, or a slot without an
// object "p", is left as it is. The slot table itself is skipped so that the slot definitions are
// never rewritten, and the children walked after a replacement are the copied ones.
void resolve(cJSON* node, const cJSON* slot_table) {
    if (cJSON_IsObject(node)) {
        const cJSON* sid = cJSON_GetObjectItemCaseSensitive(node, "sid");
        if (cJSON_IsString(sid)) {
            const cJSON* property =
                slot_property(cJSON_GetObjectItemCaseSensitive(slot_table, sid->valuestring));
            if (property != nullptr) {
                property_set(node, property);
            }
        }
    }
    for (cJSON* child = node->child; child != nullptr; child = child->next) {
        if (child != slot_table) {
            resolve(child, slot_table);
        }
    }
}

} // namespace

// Anything that is not a JSON object, including a parse failure, is rejected; cJSON_Delete ignores
// the null that a parse failure gives. On success the tree passes to the returned LottieSlots.
LottieSlots* lottie_slots_parse(const char* json, size_t length) {
    kivo_check(json != nullptr);
    cJSON* document = cJSON_ParseWithLength(json, length);
    if (!cJSON_IsObject(document)) {
        cJSON_Delete(document);
        return nullptr;
    }
    auto* slots = static_cast<LottieSlots*>(kivo_malloc(sizeof(LottieSlots)));
    slots->document = document;
    return slots;
}

// A deep duplicate of the whole tree, including its slot table. Running out of memory is fatal.
LottieSlots* lottie_slots_copy(const LottieSlots* slots) {
    kivo_check(slots != nullptr);
    cJSON* document = cJSON_Duplicate(slots->document, true);
    kivo_check(document != nullptr, "out of memory");
    auto* copy = static_cast<LottieSlots*>(kivo_malloc(sizeof(LottieSlots)));
    copy->document = document;
    return copy;
}

void lottie_slots_free(LottieSlots* slots) {
    kivo_check(slots != nullptr);
    cJSON_Delete(slots->document);
    kivo_free(slots);
}

// All slots are checked before any is applied, so a partly valid override changes nothing. For
// example, {"square_colour":{...},"x":{"p":{"k":1}}} fails on "x" and leaves square_colour
// untouched. Ids are matched case-sensitively against the document's "slots" object, and an object
// with no members is refused.
bool lottie_slots_override(LottieSlots* slots, const char* overrides) {
    kivo_check(slots != nullptr && overrides != nullptr);
    cJSON* table = cJSON_GetObjectItemCaseSensitive(slots->document, "slots");
    cJSON* update = cJSON_Parse(overrides);
    bool valid = cJSON_IsObject(table) && cJSON_IsObject(update) && update->child != nullptr;
    for (const cJSON* slot = valid ? update->child : nullptr; slot != nullptr; slot = slot->next) {
        // Once valid is false, the && stops the remaining lookups.
        valid = valid && cJSON_GetObjectItemCaseSensitive(table, slot->string) != nullptr &&
                slot_property(slot) != nullptr;
    }
    if (valid) {
        // Each value moves from the parsed override into the document's table.
        while (update->child != nullptr) {
            // Detaching moves each value out of update, and the loop ends when update is empty.
            // The table's old value is freed by the replace.
            cJSON* slot = cJSON_DetachItemViaPointer(update, update->child);
            // The replacement's own name is freed before the given one is copied: pass a copy.
            const std::string id = slot->string;
            cJSON_ReplaceItemInObjectCaseSensitive(table, id.c_str(), slot);
        }
    }
    // On success this frees only the now empty object; on failure it frees the whole parsed
    // override, or nothing when the parse failed.
    cJSON_Delete(update);
    return valid;
}

// Resolves slot references in the stored tree itself before printing. Because "sid" is kept, a
// later override followed by another print rewrites the same properties. A document without an
// object "slots" is printed unchanged.
char* lottie_slots_print(LottieSlots* slots) {
    kivo_check(slots != nullptr);
    const cJSON* table = cJSON_GetObjectItemCaseSensitive(slots->document, "slots");
    if (cJSON_IsObject(table)) {
        resolve(slots->document, table);
    }
    char* text = cJSON_PrintUnformatted(slots->document);
    kivo_check(text != nullptr, "out of memory");
    return text;
}

// The text came from cJSON's allocator, so cJSON_free must release it.
void lottie_slots_free_text(char* text) {
    kivo_check(text != nullptr);
    cJSON_free(text);
}
