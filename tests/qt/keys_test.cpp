// The keys are listed once, in the key table; --help is made from it, and
// the README and the manual page must say the same.

#include "window/keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "support/files.h"

namespace vimbra {
namespace {

// One entry of a key list: the keys named together, and the clicks.
struct Entry {
    std::set<std::string> keys;
    std::set<Qt::MouseButton> clicks;
};

std::set<Qt::MouseButton> clicks_in(const std::string& text) {
    std::set<Qt::MouseButton> clicks;
    if (text.find("left click") != std::string::npos) clicks.insert(Qt::LeftButton);
    if (text.find("right click") != std::string::npos) clicks.insert(Qt::RightButton);
    return clicks;
}

// The README's table under "### Keys": the keys in backquotes in each row's
// first cell.
std::vector<Entry> readme_keys() {
    std::istringstream readme(test::read_file(VIMBRA_SOURCE_DIR "/README.md"));
    std::vector<Entry> entries;
    bool in_keys = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("#")) in_keys = line == "### Keys";
        if (!in_keys || !line.starts_with("| `")) continue;
        std::string cell = line.substr(1, line.find(" |", 1) - 1);
        Entry entry{{}, clicks_in(cell)};
        // Scanned by hand: GCC 12 warns inside std::regex under the sanitizers.
        for (std::size_t open = cell.find('`'); open != std::string::npos;) {
            std::size_t close = cell.find('`', open + 1);
            if (close == std::string::npos) break;
            if (close > open + 1) entry.keys.insert(cell.substr(open + 1, close - open - 1));
            open = cell.find('`', close + 1);
        }
        entries.push_back(entry);
    }
    return entries;
}

// The roff words of a request line, double quotes grouping blanks.
std::vector<std::string> roff_words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) words.push_back(word);
    return words;
}

// The manual page's KEYS section: the bold words of each tagged paragraph's
// tag (.B, or every other word of .BR), the roman ones naming the clicks.
std::vector<Entry> manual_keys() {
    std::istringstream manual(test::read_file(VIMBRA_SOURCE_DIR "/doc/vimbra.1"));
    std::vector<Entry> entries;
    bool in_keys = false, tag_next = false;
    for (std::string line; std::getline(manual, line);) {
        if (line.starts_with(".SH ")) in_keys = line == ".SH KEYS";
        if (!in_keys) continue;
        if (line == ".TP") {
            tag_next = true;
            continue;
        }
        if (!tag_next) continue;
        tag_next = false;
        std::vector<std::string> words = roff_words(line);
        if (words.empty()) continue;
        Entry entry;
        bool alternating = words[0] == ".BR";
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (!alternating || i % 2 == 1) {
                entry.keys.insert(words[i]);
            } else {
                entry.clicks.merge(clicks_in(words[i]));
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

// Each entry names the keys and clicks of one command, and all of them are
// named, once.
void expect_same_as_the_table(const std::vector<Entry>& entries, const std::string& where) {
    std::map<std::string, KeyCommand> commands;
    for (const KeyBinding& binding : key_bindings()) commands[key_name(binding)] = binding.command;
    std::set<std::string> named;
    std::set<Qt::MouseButton> clicked;
    for (const Entry& entry : entries) {
        std::set<KeyCommand> of_entry;
        for (const std::string& key : entry.keys) {
            auto found = commands.find(key);
            EXPECT_NE(found, commands.end()) << where << " names " << key << ", which the table has not";
            if (found != commands.end()) of_entry.insert(found->second);
            EXPECT_TRUE(named.insert(key).second) << where << " names " << key << " twice";
        }
        for (Qt::MouseButton button : entry.clicks) {
            of_entry.insert(command_for_click(button).value_or(KeyCommand::quit));
            clicked.insert(button);
        }
        EXPECT_EQ(of_entry.size(), 1u) << where << ": one entry gives different commands: "
                                       << *entry.keys.begin();
    }
    for (const auto& [key, command] : commands) EXPECT_TRUE(named.contains(key)) << where << " misses " << key;
    for (const ClickBinding& click : click_bindings()) {
        EXPECT_TRUE(clicked.contains(click.button)) << where << " misses a click";
    }
}

TEST(KeyList, TheReadmeAndTheManualListTheKeysOfTheTable) {
    std::vector<Entry> readme = readme_keys(), manual = manual_keys();
    ASSERT_FALSE(readme.empty());
    ASSERT_FALSE(manual.empty());
    expect_same_as_the_table(readme, "README.md");
    expect_same_as_the_table(manual, "doc/vimbra.1");
}

TEST(KeyList, HelpGivesEveryKeyOfTheTableOnItsCommandsLine) {
    std::string help = usage_text(key_help());
    for (const KeyBinding& binding : key_bindings()) {
        std::string name = key_name(binding);
        std::string line_of_it;
        std::istringstream lines(help.substr(help.find("Keys during a show:")));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(", " + name + ",") != std::string::npos || line.find("  " + name + ",") == 0 ||
                line.find("  " + name + "  ") == 0 || line.find(", " + name + "  ") != std::string::npos) {
                line_of_it = line;
            }
        }
        EXPECT_FALSE(line_of_it.empty()) << name << " is not in --help:\n" << help;
        // The other keys on its line give the same command.
        for (const KeyBinding& other : key_bindings()) {
            std::string other_name = key_name(other);
            if (other.command == binding.command || other_name.size() < 2) continue;
            EXPECT_EQ(line_of_it.find(" " + other_name + ","), std::string::npos) << line_of_it;
        }
    }
}

}  // namespace
}  // namespace vimbra
