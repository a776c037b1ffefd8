/*
 * Runs the searcher on short texts and checks both of its results: the index left in `posizione`
 * and the exact bytes sent to standard output. Each test builds a searcher and redirects std::cout
 * into a string, then compares the two results after any calls to `cercatore`. A table of cases
 * covers where and whether a text is found; the single tests cover stored lengths, the state
 * before a search, repeated searches and ownership of the texts.
 */
#include "classe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* text = "sono Morbal ho 18 anni";
constexpr const char* found = "hai trovato la stringa\n";
constexpr const char* not_found = "non ci sta ";

std::int32_t length(const std::string& value) { return static_cast<std::int32_t>(value.size()); }

// Sends std::cout into a string for as long as it lives, so that what the
// searcher writes to standard output can be read back.
class CoutCapture {
public:
    CoutCapture() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
    // Runs before the members are destroyed, so std::cout never keeps pointing at the buffer
    // inside `captured_`.
    ~CoutCapture() { std::cout.rdbuf(saved_); }
    CoutCapture(const CoutCapture&) = delete;
    CoutCapture& operator=(const CoutCapture&) = delete;
    CoutCapture(CoutCapture&&) = delete;
    CoutCapture& operator=(CoutCapture&&) = delete;

    // Gives everything captured so far and clears nothing, so two searches show up as two verdicts
    // in a row.
    [[nodiscard]] std::string text() const { return captured_.str(); }

private:
    // Must stay declared before `saved_`: members are initialized in this order, and the
    // initializer of `saved_` already uses this stream's buffer.
    std::ostringstream captured_;
    std::streambuf* saved_;
};

struct SearchCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::string haystack;
    std::string needle;
    std::int32_t position;
    std::string verdict;
};

// Keeps test names readable: GoogleTest prints the case by its name.
void PrintTo(const SearchCase& search, std::ostream* out) { *out << search.name; }

class SearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, StoresFirstPositionAndWritesVerdict) {
    const SearchCase& search = GetParam();
    classe searcher(search.haystack, search.needle, 0, 0, 0);
    const CoutCapture out;

    searcher.cercatore();

    EXPECT_EQ(searcher.posizione, search.position);
    EXPECT_EQ(out.text(), search.verdict);
}

// Not found must give -1 wherever std::string::npos is 32 or 64 bits wide.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTest,
    testing::Values(SearchCase{"StartWithOneLetterMore", text, "sono Morball", -1, not_found},
                    SearchCase{"InTheMiddle", text, "ho 18", 12, found},
                    SearchCase{"AtTheEnd", text, "anni", 18, found},
                    SearchCase{"EqualTexts", text, text, 0, found},
                    SearchCase{"EmptyNeedle", text, "", 0, found},
                    SearchCase{"DiffersOnlyInCase", text, "sono morbal", -1, not_found},
                    SearchCase{"TwiceGivesTheFirst", "la casa e la casa", "casa", 3, found},
                    SearchCase{"LongerThanText", "sono", "sono Morbal", -1, not_found}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// Cut to 3 and 1 characters, the texts would be "son" and "a", and the search would give -1
// instead of 18.
TEST(ClasseTest, GivenLengthsAreKeptButNotUsed) {
    // Lengths that would cut both texts short if the search used them.
    classe searcher(text, "anni", 3, 1, 0);
    const CoutCapture out;

    searcher.cercatore();

    EXPECT_EQ(searcher.lunghezza1, 3);
    EXPECT_EQ(searcher.lunghezza2, 1);
    EXPECT_EQ(searcher.posizione, 18);
    EXPECT_EQ(out.text(), found);
}

TEST(ClasseTest, PositionKeepsItsInitialValueUntilTheFirstSearch) {
    // Set up before the searcher, so that output from the constructor would be caught too.
    const CoutCapture out;
    // Neither 0 nor the -1 this pair of texts would give, so a search made during construction
    // would show.
    constexpr std::int32_t start = 5;
    const classe searcher(text, "sono Morball", length(text), length("sono Morball"), start);

    EXPECT_EQ(searcher.posizione, start);
    EXPECT_EQ(out.text(), "");
}

TEST(ClasseTest, EverySearchWritesItsVerdictAgain) {
    classe searcher(text, "ho 18", length(text), length("ho 18"), 0);
    const CoutCapture out;

    searcher.cercatore();
    EXPECT_EQ(searcher.posizione, 12);
    // Searches from the beginning again; resuming past index 12 would give -1, since "ho 18"
    // occurs only once.
    searcher.cercatore();
    EXPECT_EQ(searcher.posizione, 12);

    EXPECT_EQ(out.text(), std::string(found) + found);
}

TEST(ClasseTest, KeepsItsOwnCopiesOfTheTexts) {
    std::string haystack = text;
    std::string needle = "ho 18";
    classe searcher(haystack, needle, length(haystack), length(needle), 0);
    // With these new values the search would fail and give -1, so 12 shows that the searcher reads
    // its own strings.
    haystack = "altro";
    needle = "sono Morball";
    const CoutCapture out;

    searcher.cercatore();

    EXPECT_EQ(searcher.prima, text);
    EXPECT_EQ(searcher.seconda, "ho 18");
    EXPECT_EQ(searcher.posizione, 12);
}

} // namespace
