// SPDX-License-Identifier: Apache-2.0
#pragma once

// Slots of a Lottie document. A document may name property values in its top-level "slots" object
// ({"<id>": {"p": <property>}}) and use them in any animated property as {"sid": "<id>"}. The renderer
// knows nothing of slots, so the service writes each slot's value into the properties that use it and
// hands the renderer the resulting text; an override replaces slot values and the text is made again.
//
// Not thread-safe: the service thread owns a document. Null arguments are fatal.

#include <stddef.h>

typedef struct LottieSlots LottieSlots;

// The parsed document; null when the text is not a JSON object. `length` bytes, no terminator needed.
LottieSlots* lottie_slots_parse(const char* json, size_t length);
// An independent copy, so that an override can be tried and dropped.
LottieSlots* lottie_slots_copy(const LottieSlots* slots);
void lottie_slots_free(LottieSlots* slots);

// Replaces slot values with those of `overrides`, a JSON object of the same shape as "slots"
// ({"<id>": {"p": <property>}, ...}). False, with nothing changed, when the text is not such an object, is
// empty, or names a slot that the document does not have.
bool lottie_slots_override(LottieSlots* slots, const char* overrides);

// The document's text with every property that uses a slot set to the slot's value ("sid" kept). The
// caller frees it with lottie_slots_free_text.
char* lottie_slots_print(LottieSlots* slots);
void lottie_slots_free_text(char* text);
