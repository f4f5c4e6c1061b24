// SPDX-License-Identifier: Apache-2.0
#include "cli_registry.h"

#include "core/check.h"
#include "core/memmgr.h"
#include "core/mutex.h"
#include "core/thread.h"

namespace {

// A power of two, so bucket_of can mask instead of dividing.
constexpr size_t kInitialBuckets = 16;

// Each node owns its name string; delete and free release both.
struct CliCommandNode {
    KivoString* name;
    CliRegistryCommand command;
    CliCommandNode* next;
};

} // namespace

// A chained hash table over the stable hash of the name. New names go to the end of their chain and a
// growing table keeps the order of each old chain, so the iteration order depends only on the names and
// the order they were added in.
struct CliCommandDict {
    CliCommandNode** buckets;
    size_t bucket_count; // a power of two
    size_t size;
};

struct CliRegistry {
    CliCommandDict commands;
    KivoMutex* mutex; // recursive
};

namespace {

// Masking keeps the low bits of the hash. For example, hash 0x2B with 16 buckets lands in bucket
// 0xB, 11.
size_t bucket_of(const CliCommandDict* dict, const KivoString* name) {
    return kivo_string_hash(name) & (dict->bucket_count - 1);
}

// Walks to the end of the chain, so names in one bucket stay in the order they were added.
void append_node(CliCommandDict* dict, CliCommandNode* node) {
    CliCommandNode** slot = &dict->buckets[bucket_of(dict, node->name)];
    while (*slot != nullptr) {
        slot = &(*slot)->next;
    }
    node->next = nullptr;
    *slot = node;
}

// Doubles the table. Old chains are walked in bucket order and each node is appended to the tail
// of its new chain, so two names that end up sharing a chain keep their relative order.
void grow(CliCommandDict* dict) {
    CliCommandNode** old = dict->buckets;
    const size_t old_count = dict->bucket_count;
    dict->bucket_count = old_count * 2;
    dict->buckets = static_cast<CliCommandNode**>(kivo_malloc(dict->bucket_count * sizeof(CliCommandNode*)));
    for (size_t i = 0; i < old_count; ++i) {
        CliCommandNode* node = old[i];
        while (node != nullptr) {
            CliCommandNode* next = node->next;
            append_node(dict, node);
            node = next;
        }
    }
    kivo_free(old);
}

CliCommandNode* find_node(const CliCommandDict* dict, const KivoString* name) {
    for (CliCommandNode* node = dict->buckets[bucket_of(dict, name)]; node != nullptr; node = node->next) {
        if (kivo_string_equal(node->name, name)) {
            return node;
        }
    }
    return nullptr;
}

// The mutex is recursive, so a thread that took the lock with cli_registry_lock can still add, get
// or delete commands.
void lock(CliRegistry* registry) {
    kivo_check(kivo_mutex_acquire(registry->mutex, KivoWaitForever) == KivoStatusOk);
}

void unlock(CliRegistry* registry) {
    kivo_check(kivo_mutex_release(registry->mutex) == KivoStatusOk);
}

} // namespace

CliRegistry* cli_registry_alloc(void) {
    auto* registry = static_cast<CliRegistry*>(kivo_malloc(sizeof(CliRegistry)));
    registry->commands.bucket_count = kInitialBuckets;
    registry->commands.buckets =
        static_cast<CliCommandNode**>(kivo_malloc(kInitialBuckets * sizeof(CliCommandNode*)));
    registry->mutex = kivo_mutex_alloc(KivoMutexTypeRecursive);
    return registry;
}

// Frees every node and its name without taking the lock, so no other thread may use the registry
// during or after this call.
void cli_registry_free(CliRegistry* registry) {
    kivo_check(registry);
    CliCommandDict* dict = &registry->commands;
    for (size_t i = 0; i < dict->bucket_count; ++i) {
        CliCommandNode* node = dict->buckets[i];
        while (node != nullptr) {
            CliCommandNode* next = node->next;
            kivo_string_free(node->name);
            kivo_free(node);
            node = next;
        }
    }
    kivo_free(dict->buckets);
    kivo_mutex_free(registry->mutex);
    kivo_free(registry);
}

void cli_registry_add_command(CliRegistry* registry, const char* name, CliCommandFlag flags,
                              CliCommandExecuteCallback callback, void* context) {
    cli_registry_add_command_ex(registry, name, flags, callback, context, CLI_REGISTRY_DEFAULT_STACK_DEPTH);
}

void cli_registry_add_command_ex(CliRegistry* registry, const char* name, CliCommandFlag flags,
                                 CliCommandExecuteCallback callback, void* context, size_t stack_depth) {
    kivo_check(registry);
    kivo_check(name);
    kivo_check(callback, "command without a callback");
    // A command run on the shell thread cannot also ask to have its stdio left unattached.
    kivo_check(!(flags & CliCommandFlagUseShellThread) || !(flags & CliCommandFlagDontAttachStdio),
               "a shell-thread command always shares the shell's stdio");

    KivoString* name_text = kivo_string_alloc_set_str(name);
    // A typed line's command name ends at its first space, so a name holding a space could never
    // be matched.
    kivo_check(kivo_string_search_char(name_text, ' ', 0) == KIVO_STRING_FAILURE,
               "command name with a space");
    // Aggregate initialisation: the order must follow the field order of CliRegistryCommand.
    const CliRegistryCommand command = {context, callback, flags, stack_depth};

    lock(registry);
    CliCommandDict* dict = &registry->commands;
    CliCommandNode* node = find_node(dict, name_text);
    // Adding a name again replaces its context, callback, flags and stack depth in place. The
    // entry keeps its position in iteration, and the new name string is freed.
    if (node != nullptr) {
        node->command = command;
        kivo_string_free(name_text);
    } else {
        // Grows once the table would pass three quarters full. With 16 buckets, the 12th name fits
        // ((11 + 1) * 4 = 48, not above 48), and the 13th forces 32 buckets (52 > 48).
        if ((dict->size + 1) * 4 > dict->bucket_count * 3) {
            grow(dict);
        }
        node = static_cast<CliCommandNode*>(kivo_malloc(sizeof(CliCommandNode)));
        node->name = name_text;
        node->command = command;
        append_node(dict, node);
        dict->size++;
    }
    unlock(registry);
}

void cli_registry_delete_command(CliRegistry* registry, const char* name) {
    kivo_check(registry);
    kivo_check(name);
    KivoString* name_text = kivo_string_alloc_set_str(name);
    // Unlike add, delete trims the name and turns its spaces into '_' before the lookup, so "my
    // cmd" removes "my_cmd".
    kivo_string_trim(name_text, KIVO_STRING_TRIM_CHARS);
    size_t position = 0;
    while ((position = kivo_string_search_char(name_text, ' ', position)) != KIVO_STRING_FAILURE) {
        kivo_string_set_char(name_text, position, '_');
    }

    lock(registry);
    CliCommandDict* dict = &registry->commands;
    // Walking a pointer to the link lets one assignment unhook the head and a middle node alike.
    // Names are unique, so the first match is the only one.
    for (CliCommandNode** slot = &dict->buckets[bucket_of(dict, name_text)]; *slot != nullptr;
         slot = &(*slot)->next) {
        CliCommandNode* node = *slot;
        if (kivo_string_equal(node->name, name_text)) {
            *slot = node->next;
            kivo_string_free(node->name);
            kivo_free(node);
            dict->size--;
            break;
        }
    }
    unlock(registry);
    kivo_string_free(name_text);
}

// The command is copied out under the lock, so the caller's copy holds even if another thread then
// replaces or deletes the entry.
bool cli_registry_get_command(CliRegistry* registry, const KivoString* name, CliRegistryCommand* command) {
    kivo_check(registry);
    kivo_check(name);
    kivo_check(command);
    lock(registry);
    const CliCommandNode* node = find_node(&registry->commands, name);
    if (node != nullptr) {
        *command = node->command;
    }
    unlock(registry);
    return node != nullptr;
}

void cli_registry_lock(CliRegistry* registry) {
    kivo_check(registry);
    lock(registry);
}

void cli_registry_unlock(CliRegistry* registry) {
    kivo_check(registry);
    unlock(registry);
}

// The check compares the mutex owner with the calling thread: iterating requires cli_registry_lock
// first. The returned table, and iterators over it, are valid only until cli_registry_unlock.
CliCommandDict* cli_registry_get_commands(CliRegistry* registry) {
    kivo_check(registry);
    kivo_check(kivo_mutex_get_owner(registry->mutex) == kivo_thread_get_current_id(),
               "registry iterated without its lock");
    return &registry->commands;
}

// ---------------------------------------------------------------------------------------------------------
// Iteration

namespace {

// Steps over empty buckets until it finds a chain or passes the last bucket; the end is reached
// with node still null.
void skip_empty_buckets(CliCommandDictIterator* it) {
    while (it->node == nullptr && it->bucket < it->dict->bucket_count) {
        it->node = it->dict->buckets[it->bucket];
        if (it->node == nullptr) {
            it->bucket++;
        }
    }
}

} // namespace

size_t cli_command_dict_size(const CliCommandDict* dict) {
    kivo_check(dict);
    return dict->size;
}

CliCommandDictIterator cli_command_dict_begin(CliCommandDict* dict) {
    kivo_check(dict);
    // Starts at bucket 0 with no node, so skip_empty_buckets loads the first non-empty chain. An
    // empty dictionary is at its end at once.
    CliCommandDictIterator it = {dict, 0, nullptr};
    skip_empty_buckets(&it);
    return it;
}

bool cli_command_dict_at_end(const CliCommandDictIterator* it) {
    kivo_check(it);
    return it->node == nullptr;
}

// Moves along the current chain; at its end it steps to the next bucket and skips empty ones.
// Calling this at the end fails the node check.
void cli_command_dict_next(CliCommandDictIterator* it) {
    kivo_check(it);
    kivo_check(it->node);
    it->node = static_cast<CliCommandNode*>(it->node)->next;
    if (it->node == nullptr) {
        it->bucket++;
        skip_empty_buckets(it);
    }
}

const KivoString* cli_command_dict_name(const CliCommandDictIterator* it) {
    kivo_check(it);
    kivo_check(it->node);
    return static_cast<const CliCommandNode*>(it->node)->name;
}

// Points into the node. Re-adding the name overwrites what it points at, and deleting the name
// frees it, so use it only while holding the lock.
const CliRegistryCommand* cli_command_dict_command(const CliCommandDictIterator* it) {
    kivo_check(it);
    kivo_check(it->node);
    return &static_cast<const CliCommandNode*>(it->node)->command;
}
