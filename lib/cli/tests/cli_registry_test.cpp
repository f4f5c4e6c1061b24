// SPDX-License-Identifier: Apache-2.0
#include "cli_registry.h"

#include "applications.h"
#include "applications_entries.h"
#include "core/memmgr.h"
#include "core/record.h"

#include "device_fixture.h"

#include <device_test.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

using host_test::run_device;

namespace {

// Two distinct empty callbacks, so a test can tell which registration a lookup returned by
// comparing function pointers.
void command_a(PipeSide*, KivoString*, void*) {}
void command_b(PipeSide*, KivoString*, void*) {}

// cli_registry_get_command takes the name as a KivoString, so the C string is wrapped and freed
// again around the call; `command` is read only when this returns true.
bool lookup(CliRegistry* registry, const char* name, CliRegistryCommand* command) {
    KivoString* text = kivo_string_alloc_set_str(name);
    const bool found = cli_registry_get_command(registry, text, command);
    kivo_string_free(text);
    return found;
}

// Every entry as name -> stack depth, walked with the iteration interface.
std::map<std::string, size_t> entries(CliRegistry* registry) {
    std::map<std::string, size_t> result;
    // The lock is held for the whole walk; the IterateWithoutLock misuse case below shows that
    // getting the commands without it is a misuse.
    cli_registry_lock(registry);
    CliCommandDict* commands = cli_registry_get_commands(registry);
    size_t walked = 0;
    for (CliCommandDictIterator it = cli_command_dict_begin(commands); !cli_command_dict_at_end(&it);
         cli_command_dict_next(&it)) {
        // emplace reports false for a name already in the map, so this fails if the iterator
        // yields any name twice.
        EXPECT_TRUE(result
                        .emplace(kivo_string_get_cstr(cli_command_dict_name(&it)),
                                 cli_command_dict_command(&it)->stack_depth)
                        .second);
        ++walked;
    }
    // Matching the dictionary's own size proves the iterator neither skipped nor repeated an
    // entry.
    EXPECT_EQ(walked, cli_command_dict_size(commands));
    cli_registry_unlock(registry);
    return result;
}

} // namespace

TEST(CliRegistry, AddReplacesAnEntryOfTheSameName_AndLookupCopiesIt) {
    run_device([] {
        CliRegistry* registry = cli_registry_alloc();
        int context = 0;
        cli_registry_add_command(registry, "foo", CliCommandFlagParallelSafe, command_a, &context);
        CliRegistryCommand command{};
        ASSERT_TRUE(lookup(registry, "foo", &command));
        EXPECT_EQ(command.execute_callback, command_a);
        EXPECT_EQ(command.context, &context);
        EXPECT_EQ(command.flags, CliCommandFlagParallelSafe);
        // The plain add call carries no stack depth, so the entry gets the 4096 this test expects.
        EXPECT_EQ(command.stack_depth, 4096u);

        // Adding under an existing name replaces every field (callback, context, flags and depth),
        // and the check below of a single entry shows no second "foo" appears.
        cli_registry_add_command_ex(registry, "foo", CliCommandFlagDontAttachStdio, command_b, nullptr, 2048);
        ASSERT_TRUE(lookup(registry, "foo", &command));
        EXPECT_EQ(command.execute_callback, command_b);
        EXPECT_EQ(command.context, nullptr);
        EXPECT_EQ(command.flags, CliCommandFlagDontAttachStdio);
        EXPECT_EQ(command.stack_depth, 2048u);
        EXPECT_EQ(entries(registry).size(), 1u);

        // Names match exactly.
        EXPECT_FALSE(lookup(registry, "fo", &command));
        // Lookup neither matches a prefix nor ignores case.
        EXPECT_FALSE(lookup(registry, "FOO", &command));
        cli_registry_free(registry);
    });
}

TEST(CliRegistry, DeleteTrimsTheName_AndTurnsItsSpacesIntoUnderscores) {
    struct Case {
        const char* registered;
        const char* deleted;
        bool gone;
    };
    // Delete trims the name at both ends and turns inner spaces into underscores before matching,
    // so "  a b c " removes "a_b_c", while "fo o" becomes "fo_o" and removes nothing.
    const Case cases[] = {
        {"foo", "foo", true},        {"foo", " \tfoo\r\n", true}, {"free_blocks", "free blocks", true},
        {"a_b_c", "  a b c ", true}, {"foo", "bar", false},       {"foo", "fo o", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.deleted << "'");
        bool found_after = false;
        size_t others = 0;
        // Each case gets a fresh device; the results are copied out and checked after run_device
        // returns.
        run_device([&] {
            CliRegistry* registry = cli_registry_alloc();
            cli_registry_add_command(registry, c.registered, CliCommandFlagDefault, command_a, nullptr);
            cli_registry_add_command(registry, "other", CliCommandFlagDefault, command_a, nullptr);
            cli_registry_delete_command(registry, c.deleted);
            CliRegistryCommand command{};
            found_after = lookup(registry, c.registered, &command);
            // "other" must survive every delete, so a delete never removes a neighbouring entry.
            others = entries(registry).count("other");
            cli_registry_free(registry);
        });
        EXPECT_EQ(found_after, !c.gone);
        EXPECT_EQ(others, 1u);
    }
}

TEST(CliRegistry, ManyCommands_AreEachIteratedOnce_AndTheTableFreesCleanly) {
    run_device([] {
        // The heap is measured before the registry exists, so the final check covers the entries
        // that were deleted as well as the ones left at the free.
        const size_t free_before = memmgr_get_free_heap();
        CliRegistry* registry = cli_registry_alloc();
        std::map<std::string, size_t> expected;
        for (size_t i = 0; i < 100; ++i) {
            const std::string name = "cmd" + std::to_string(i);
            // Depth 8 * i + 8 differs for each entry (cmd3 gets 32), so the map comparison catches
            // an entry holding another one's data.
            cli_registry_add_command_ex(registry, name.c_str(), CliCommandFlagDefault, command_a, nullptr,
                                        8 * i + 8);
            expected[name] = 8 * i + 8;
        }
        // Deleting the even indices leaves the 50 odd-numbered commands.
        for (size_t i = 0; i < 100; i += 2) {
            cli_registry_delete_command(registry, ("cmd" + std::to_string(i)).c_str());
            expected.erase("cmd" + std::to_string(i));
        }
        EXPECT_EQ(entries(registry), expected);
        cli_registry_free(registry);
        EXPECT_EQ(memmgr_get_free_heap(), free_before);
    });
}

TEST(CliRegistry, StartUpHook_PublishesEveryRowOfTheCommandTableAsTheRecordCli) {
    run_device([] {
        // The start-up hook creates the record "cli"; the registry opened from it is checked
        // against each row of KORVEL_CLI_COMMANDS.
        cli_on_system_start();
        ASSERT_TRUE(kivo_record_exists("cli"));
        auto* registry = static_cast<CliRegistry*>(kivo_record_open("cli"));
        // The board's own commands come first; every row of the table follows.
        EXPECT_GT(entries(registry).size(), KORVEL_CLI_COMMANDS_COUNT);
        for (size_t i = 0; i < KORVEL_CLI_COMMANDS_COUNT; ++i) {
            const KorvelInternalCommandApplication& row = KORVEL_CLI_COMMANDS[i];
            SCOPED_TRACE(row.name);
            CliRegistryCommand command{};
            ASSERT_TRUE(lookup(registry, row.name, &command));
            EXPECT_EQ(command.execute_callback, row.callback);
            EXPECT_EQ(command.flags, row.flags);
            EXPECT_EQ(command.stack_depth, row.stack_size);
            EXPECT_EQ(command.context, nullptr);
        }
        // Closes the record opened above.
        kivo_record_close("cli");
    });
}

namespace {

// Each case gives a name, an action that misuses a freshly allocated registry, and a text fragment
// paired with that misuse.
const device_fixture::MisuseCase kRegistryMisuse[] = {
    {"NullCallback",
     [] { cli_registry_add_command(cli_registry_alloc(), "x", CliCommandFlagDefault, nullptr, nullptr); },
     "command without a callback"},
    {"SpaceInName",
     [] { cli_registry_add_command(cli_registry_alloc(), "x y", CliCommandFlagDefault, command_a, nullptr); },
     "command name with a space"},
    {"ShellThreadWithoutStdio",
     [] {
         // The shell thread flag cannot be combined with DontAttachStdio.
         cli_registry_add_command(
             cli_registry_alloc(), "x",
             static_cast<CliCommandFlag>(CliCommandFlagUseShellThread | CliCommandFlagDontAttachStdio),
             command_a, nullptr);
     },
     "shares the shell's stdio"},
    {"IterateWithoutLock", [] { (void)cli_registry_get_commands(cli_registry_alloc()); }, "without its lock"},
};

} // namespace

DEVICE_MISUSE_TESTS(CliRegistryDeathTest, kRegistryMisuse);
