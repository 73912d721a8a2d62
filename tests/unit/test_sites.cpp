// The diagnostics table of docs/reference.md against the table of failure
// sites: every number the reference names is a site, with the message it
// gives, and every numbered site is in the reference; the same for the
// identifiers and the hints.
#include "tembra_sites.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Text without the separator comes back as one part, and empty text as one empty part, so callers
// may use front() and back() on the result. Neighbouring separators give empty parts.
std::vector<std::string> split(const std::string &text, const std::string &separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string trimmed(const std::string &text)
{
    // Blanks alone make both searches return npos; the test on `first` then avoids substr, which
    // would throw for that position.
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The numbers of a first cell: "4", "2, 3", "40 to 47".
std::vector<int> numbers_of(const std::string &cell)
{
    std::vector<int> numbers;
    size_t to = cell.find(" to ");
    if (to != std::string::npos) {
        // Both ends are included, so "40 to 47" gives eight numbers; the 4 skips " to ".
        for (int n = std::stoi(cell.substr(0, to)); n <= std::stoi(cell.substr(to + 4)); n++)
            numbers.push_back(n);
        return numbers;
    }
    // stoi throws on a part without a number, so callers sort out a cell such as "none"
    // beforehand.
    for (const std::string &part : split(cell, ","))
        numbers.push_back(std::stoi(trimmed(part)));
    return numbers;
}

// The rows of a reference table whose header line is `header`, as cells.
std::vector<std::vector<std::string>> reference_rows(const std::string &header)
{
    // A file that cannot be opened ends the loop at once and gives no rows, the same as a header
    // line that is not found.
    std::ifstream reference(TEMBRA_REFERENCE);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool in_table = false;
    while (std::getline(reference, line)) {
        if (line == header) {
            in_table = true;
            continue;
        }
        if (!in_table || line.rfind("|---", 0) == 0)
            continue;
        // The first line that is no table row ends the table, which keeps the rows of later tables
        // out.
        if (line.empty() || line[0] != '|')
            break;
        // Cuts "| " in front and " |" at the end: "| 4 | a | b |" has 13 characters, and the 9
        // from position 2 on are "4 | a | b".
        rows.push_back(split(line.substr(2, line.size() - 4), " | "));
    }
    return rows;
}

// Site number -> message, from the reference's table of diagnostic numbers.
std::map<int, std::string> reference_sites()
{
    std::map<int, std::string> sites;
    for (const std::vector<std::string> &cells : reference_rows("| Number | Where | Message |")) {
        std::vector<int> numbers = numbers_of(cells.front());
        // With as many messages as numbers, the two lists pair up in order. Otherwise the whole
        // cell is the message of each number, so a shared message may itself contain " / ".
        std::vector<std::string> messages = split(cells.back(), " / ");
        for (size_t i = 0; i < numbers.size(); i++)
            sites[numbers[i]] = messages.size() == numbers.size() ? messages[i] : cells.back();
    }
    return sites;
}

TEST(Sites, ReferenceTableMatchesTheSiteTable)
{
    std::map<int, std::string> documented = reference_sites();
    // Tells a missing file or a changed header line from a site that lacks its row.
    ASSERT_FALSE(documented.empty()) << "no diagnostics table in " << TEMBRA_REFERENCE;
    size_t count;
    const tembra_site *sites = tembra_sites(&count);
    std::set<int> numbered;
    for (size_t i = 0; i < count; i++) {
        const tembra_site &site = sites[i];
        // A site numbered 0 has no row in this table; its identifier is checked in the next test.
        if (site.number == 0)
            continue;
        numbered.insert(site.number);
        // Comes before operator[], which would insert an empty message for an unknown number.
        ASSERT_TRUE(documented.count(site.number)) << "site " << site.number << " is not in the reference";
        EXPECT_EQ(documented[site.number], site.message) << "site " << site.number;
    }
    for (const auto &row : documented)
        EXPECT_TRUE(numbered.count(row.first)) << "the reference names site " << row.first << ", which no failure uses";
}

// `tembra:word` -> tembra:word
std::string unquoted(const std::string &cell)
{
    // Cells without the quotes, or with nothing between them, come back unchanged.
    return cell.size() > 2 && cell.front() == '`' && cell.back() == '`' ? cell.substr(1, cell.size() - 2) : cell;
}

TEST(Sites, ReferenceIdentifiersMatchTheSiteTable)
{
    size_t count;
    const tembra_site *sites = tembra_sites(&count);
    // This identifier starts with an empty set, so it is expected in the reference even if no
    // numbered site carries it. A row saying "none" yields the same empty set.
    std::map<std::string, std::set<int>> numbers_of_identifier = {{TEMBRA_ARGS_IDENTIFIER, {}}};
    std::set<std::string> hints;
    for (size_t i = 0; i < count; i++) {
        const std::string identifier = sites[i].identifier;
        EXPECT_EQ(identifier.rfind("tembra:", 0), 0u) << identifier;
        // The search starts behind "tembra:", which is 7 characters long, and admits letters
        // alone.
        EXPECT_EQ(identifier.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", 7),
                  std::string::npos)
            << identifier;
        if (sites[i].number != 0)
            numbers_of_identifier[identifier].insert(sites[i].number);
        else if (!numbers_of_identifier.count(identifier))
            hints.insert(identifier);
    }
    // An identifier may turn up first at an unnumbered site and later at a numbered one. It is
    // then already among the hints and has to leave them, whatever the order of the rows.
    for (const auto &row : numbers_of_identifier)
        hints.erase(row.first);

    std::map<std::string, std::set<int>> documented;
    for (const std::vector<std::string> &cells : reference_rows("| Identifier | Numbers | Means | What to do |")) {
        std::vector<int> numbers = cells[1] == "none" ? std::vector<int>() : numbers_of(cells[1]);
        documented[unquoted(cells[0])] = std::set<int>(numbers.begin(), numbers.end());
    }
    EXPECT_EQ(documented, numbers_of_identifier) << "the reference's table of identifiers and their numbers";

    std::set<std::string> documented_hints;
    for (const std::vector<std::string> &cells : reference_rows("| Identifier | When | Hint |"))
        documented_hints.insert(unquoted(cells[0]));
    EXPECT_EQ(documented_hints, hints) << "the reference's table of hints";
}

TEST(Sites, EveryLineStartsWithItsNumber)
{
    size_t count;
    const tembra_site *sites = tembra_sites(&count);
    for (size_t i = 0; i < count; i++) {
        const tembra_site &site = sites[i];
        // The id doubles as the index into the table, so a row inserted without its id in the same
        // place shows up here.
        EXPECT_EQ((size_t)site.id, i) << "row " << i << " is out of order";
        if (site.number == 0) {
            EXPECT_STREQ(site.line, "") << site.message;
            continue;
        }
        char prefix[8];
        // Pads the number to two columns: 4 gives "4" and two blanks, 27 gives "27" and one, so
        // the text after it starts in the same column.
        snprintf(prefix, sizeof prefix, "%-2d ", site.number);
        EXPECT_EQ(std::string(site.line).rfind(prefix, 0), 0u) << site.line;
    }
}

} // namespace
