// The diagnostics table of the README against the table of failure sites:
// every number the README names is a site, with the message it gives, and
// every numbered site is in the README.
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
        for (int n = std::stoi(cell.substr(0, to)); n <= std::stoi(cell.substr(to + 4)); n++)
            numbers.push_back(n);
        return numbers;
    }
    for (const std::string &part : split(cell, ","))
        numbers.push_back(std::stoi(trimmed(part)));
    return numbers;
}

// Site number -> message, from the README's table of diagnostic numbers.
std::map<int, std::string> readme_sites()
{
    std::ifstream readme(TEMBRA_README);
    std::map<int, std::string> sites;
    std::string line;
    bool in_table = false;
    while (std::getline(readme, line)) {
        if (line == "| Number | Where | Message |") {
            in_table = true;
            continue;
        }
        if (!in_table || line.rfind("|---", 0) == 0)
            continue;
        if (line.empty() || line[0] != '|')
            break;
        std::vector<std::string> cells = split(line, " | ");
        std::vector<int> numbers = numbers_of(cells[0].substr(2));
        std::string message = cells.back().substr(0, cells.back().size() - 2);
        std::vector<std::string> messages = split(message, " / ");
        for (size_t i = 0; i < numbers.size(); i++)
            sites[numbers[i]] = messages.size() == numbers.size() ? messages[i] : message;
    }
    return sites;
}

TEST(Sites, ReadmeTableMatchesTheSiteTable)
{
    std::map<int, std::string> documented = readme_sites();
    ASSERT_FALSE(documented.empty()) << "no diagnostics table in " << TEMBRA_README;
    size_t count;
    const tembra_site *sites = tembra_sites(&count);
    std::set<int> numbered;
    for (size_t i = 0; i < count; i++) {
        const tembra_site &site = sites[i];
        if (site.number == 0)
            continue;
        numbered.insert(site.number);
        ASSERT_TRUE(documented.count(site.number)) << "site " << site.number << " is not in the README";
        EXPECT_EQ(documented[site.number], site.message) << "site " << site.number;
    }
    for (const auto &row : documented)
        EXPECT_TRUE(numbered.count(row.first)) << "the README names site " << row.first << ", which no failure uses";
}

TEST(Sites, EveryLineStartsWithItsNumber)
{
    size_t count;
    const tembra_site *sites = tembra_sites(&count);
    for (size_t i = 0; i < count; i++) {
        const tembra_site &site = sites[i];
        EXPECT_EQ((size_t)site.id, i) << "row " << i << " is out of order";
        if (site.number == 0) {
            EXPECT_STREQ(site.line, "") << site.message;
            continue;
        }
        char prefix[8];
        snprintf(prefix, sizeof prefix, "%-2d ", site.number);
        EXPECT_EQ(std::string(site.line).rfind(prefix, 0), 0u) << site.line;
    }
}

} // namespace
