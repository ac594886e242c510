/*
 * Checks the table of localized texts and the lookups over it, first the raw bytes and then each
 * way of reading them. The table tests walk the rows and columns directly and fix sizes, encoding,
 * lengths and printf placeholders, so that the later tests can use a table entry as the expected
 * answer. From there the checks go from language id to column, from id and row to a text pointer,
 * and then to copies in a char buffer or a std::string. Row 61 in German, the longest text, runs
 * through the lookups as the case where truncation would show. Only the lookups in the system
 * language depend on the machine; the others name their language.
 */
#include "client/text/LocalizedStringTable.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace {

// The position in this array is the column number: kLanguages[4] is German, so German texts are in
// text[4]. The order must follow the table's columns. If the column count grew without a new id
// here, the last entry would be 0, which UiLanguageColumn refuses.
const int kLanguages[kLocalizedStringColumns] = {UI_LANGUAGE_ENGLISH, UI_LANGUAGE_FRENCH,
                                                 UI_LANGUAGE_SPANISH, UI_LANGUAGE_ITALIAN,
                                                 UI_LANGUAGE_GERMAN,  UI_LANGUAGE_PORTUGUESE};

// Used for failure messages only; googletest evaluates the streamed part just when a check fails,
// so the loops do not pay for building strings.
std::string Where(int row, int column) {
  return "row " + std::to_string(row) + " column " + std::to_string(column);
}

// The printf conversions of a text, in order; "%%" counts as one.
std::vector<std::string> Placeholders(const std::string& text) {
  // Flags, width, precision, length modifier and conversion letter, in printf's order. The final
  // class includes '%', which makes "%%" one match instead of two. The space counts as a flag, so
  // "100% sure" would yield "% s", just as printf would read it. Being static, the expression is
  // compiled once and not for each text.
  static const std::regex conversion("%[-+ #0]*[0-9*]*(\\.[0-9*]+)?(hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn%]");
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), conversion), end; it != end; ++it)
    found.push_back(it->str());
  return found;
}

TEST(LocalizedStringTable, HasEveryRowInSixLanguagesWithoutCarriageReturnOrTab) {
  // The literal 166 fixes the row count apart from the constant the loops use. It is an ASSERT
  // because walking a table of another size would make the row numbers below meaningless.
  ASSERT_EQ(sizeof(LocalizedStringTable) / sizeof(LocalizedStringTable[0]), 166u);
  for (int row = 0; row < kLocalizedStringRows; ++row) {
    for (int column = 0; column < kLocalizedStringColumns; ++column) {
      const char* text = LocalizedStringTable[row].text[column];
      // Must stop the test here: strlen and strchr below would read through a null pointer.
      ASSERT_NE(text, nullptr) << Where(row, column);
      EXPECT_GT(std::strlen(text), 0u) << Where(row, column);
      EXPECT_EQ(std::strchr(text, '\r'), nullptr) << Where(row, column);
      EXPECT_EQ(std::strchr(text, '\t'), nullptr) << Where(row, column);
    }
  }
}

// Windows-1252 bytes, not UTF-8 that slipped through, and none of the code page's unused bytes.
TEST(LocalizedStringTable, TextsAreWindows1252) {
  for (int row = 0; row < kLocalizedStringRows; ++row) {
    for (int column = 0; column < kLocalizedStringColumns; ++column) {
      // Read as unsigned, because a signed char holds 0xE9 as a negative number, and the
      // comparison with 0x20 would then reject each accented letter.
      const auto* text = reinterpret_cast<const unsigned char*>(LocalizedStringTable[row].text[column]);
      for (std::size_t i = 0; text[i]; ++i) {
        const unsigned char b = text[i];
        // The line feed is the one control byte a text may carry.
        EXPECT_TRUE(b >= 0x20 || b == '\n') << Where(row, column) << " control byte " << int(b);
        // Windows-1252 assigns no character to these five values.
        EXPECT_TRUE(b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D)
            << Where(row, column) << " unused byte " << int(b);
        // UTF-8 writes U+0080 to U+00FF as 0xC2 or 0xC3 followed by a byte from 0x80 to 0xBF; an e
        // with acute accent would be 0xC3 0xA9. Looking at i + 1 stays within the text, since at
        // worst it is the closing NUL, which is below 0x80.
        EXPECT_FALSE((b == 0xC2 || b == 0xC3) && text[i + 1] >= 0x80 && text[i + 1] < 0xC0)
            << Where(row, column) << " looks like UTF-8 at byte " << i;
      }
    }
  }
  // Characters the messages carry in their one-byte form.
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_FRENCH, 0), "Calibrage r\xe9ussi !\n\n");
  EXPECT_NE(std::strchr(LocalizedText(UI_LANGUAGE_FRENCH, 1), '\x92'), nullptr);  // right quotation mark
  // The literal is split after \xe7 because a hex escape takes in as many hex digits as follow,
  // and the "ad" of "ado" would become part of it. The same holds for "\xdf" "en" below, while
  // \xe9 before "ussi" needs no split.
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_PORTUGUESE, 154), "Avan\xe7" "ado");
  EXPECT_NE(std::strstr(LocalizedText(UI_LANGUAGE_GERMAN, 26), "schwarz/wei\xdf" "en"), nullptr);
}

// Keeps kLocalizedStringMaxLength exact. The constant is the length of one text without its NUL,
// so buffers are declared with one byte more. A new text of 350 bytes or more in another cell
// fails here before it can outgrow such a buffer.
TEST(LocalizedStringTable, OnlyGermanRow61IsLongerThan350Bytes) {
  for (int row = 0; row < kLocalizedStringRows; ++row) {
    for (int column = 0; column < kLocalizedStringColumns; ++column) {
      const std::size_t length = std::strlen(LocalizedStringTable[row].text[column]);
      // Column 4 is German, by the order of kLanguages.
      if (row == 61 && column == 4)
        EXPECT_EQ(length, kLocalizedStringMaxLength);
      else
        EXPECT_LT(length, 350u) << Where(row, column);
    }
  }
}

// The minidriver's rows are at most 175 bytes; the UI extension copies its rows into buffers of
// 256 characters.
TEST(LocalizedStringTable, FrontEndRowsFitTheirUses) {
  std::size_t longest = 0;
  for (int row : {0, 1, 3, 4, 23, 164, 165})
    for (int column = 0; column < kLocalizedStringColumns; ++column)
      longest = std::max(longest, std::strlen(LocalizedStringTable[row].text[column]));
  // An exact match, not a limit: shortening the longest of these texts fails as well as
  // lengthening it, and the number has to be updated with the text.
  EXPECT_EQ(longest, 175u);
  // Less than 256 leaves one place for the NUL, so 255 bytes is the longest text that passes.
  for (int row : {0, 3, 7, 20, 26, 28, 29, 30, 37, 60, 154})
    for (int column = 0; column < kLocalizedStringColumns; ++column)
      EXPECT_LT(std::strlen(LocalizedStringTable[row].text[column]), 256u) << Where(row, column);
}

// The arguments of a printf call are matched by position, so a translation that swaps "%s" and
// "%d" would make it read an argument as the wrong type. English, column 0, is the reference for
// the other columns.
TEST(LocalizedStringTable, EveryColumnOfARowHasTheSamePlaceholdersInOrder) {
  // The list works both ways: a row that gains its first placeholder must be added here, and a row
  // that loses its last one must be removed.
  const std::vector<int> rowsWithPlaceholders = {68, 86, 87, 88, 89, 90, 95, 107, 109};
  for (int row = 0; row < kLocalizedStringRows; ++row) {
    const std::vector<std::string> english = Placeholders(LocalizedStringTable[row].text[0]);
    const bool expected = std::find(rowsWithPlaceholders.begin(), rowsWithPlaceholders.end(), row) !=
                          rowsWithPlaceholders.end();
    EXPECT_EQ(!english.empty(), expected) << "row " << row;
    for (int column = 0; column < kLocalizedStringColumns; ++column) {
      const std::string text = LocalizedStringTable[row].text[column];
      EXPECT_EQ(Placeholders(text), english) << Where(row, column);
      // A lone '%' that is no conversion would still reach printf.
      std::size_t percents = 0;
      for (char c : text) percents += c == '%';
      std::size_t inPlaceholders = 0;
      // Counts percent signs, not matches, so "%%" contributes two and "%d" one. A text ending in
      // "50%" has one sign and no match, and the comparison of 1 with 0 fails.
      for (const auto& p : Placeholders(text)) inPlaceholders += std::count(p.begin(), p.end(), '%');
      EXPECT_EQ(percents, inPlaceholders) << Where(row, column);
    }
  }
  // Six arguments with a number in third place. The loop above only shows that the languages agree
  // with each other; this pins what they agree on.
  const std::vector<std::string> row68 = {"%s", "%s", "%d", "%s", "%s", "%s"};
  EXPECT_EQ(Placeholders(LocalizedStringTable[68].text[0]), row68);
  EXPECT_EQ(Placeholders(LocalizedStringTable[95].text[0]), (std::vector<std::string>{"%d", "%d", "%d"}));
}

TEST(LocalizedStringTable, TextsTheFrontEndsRelyOn) {
  // Trailing line feeds differ between languages and stay as they are.
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_ENGLISH, 0), "Calibration was successful.\n");
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_FRENCH, 0), "Calibrage r\xe9ussi !\n\n");
  // Equal texts in separate rows.
  for (int column = 0; column < kLocalizedStringColumns; ++column) {
    // Compares the contents, so the two rows need not share one string in memory.
    EXPECT_STREQ(LocalizedStringTable[158].text[column], LocalizedStringTable[160].text[column]);
    EXPECT_STREQ(LocalizedStringTable[159].text[column], LocalizedStringTable[161].text[column]);
  }
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_ENGLISH, 158), "Short");
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_ENGLISH, 159), "Long");
  // Rows with one text in every language.
  for (int row : {54, 92, 162})
    for (int column = 1; column < kLocalizedStringColumns; ++column)
      EXPECT_STREQ(LocalizedStringTable[row].text[column], LocalizedStringTable[row].text[0]) << Where(row, column);
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_ITALIAN, 54), "Zoom +/-");
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_GERMAN, 162), "ms");
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_ENGLISH, 72), "Letter size (8.5\" x 11.0\")");
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_GERMAN, 20), "Abbrechen");
  EXPECT_STREQ(LocalizedText(UI_LANGUAGE_SPANISH, 165),
               "Inserte el papel de calibraci\xf3n en blanco y negro en el esc\xe1ner y pulse OK.");
}

// One system language id and the column language it must lead to. The text in system serves only
// to name the case when it fails.
struct LanguageCase {
  unsigned short langId;
  const char* system;
  UiLanguage expected;
};

// Has no state of its own; it exists to hand each LanguageCase to the test body through GetParam.
class SystemLanguageRule : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SystemLanguageRule, PrimaryLanguagePicksTheColumn) {
  EXPECT_EQ(UiLanguageFromLangId(GetParam().langId), GetParam().expected) << GetParam().system;
}

// A Windows language id holds the primary language in its low ten bits and the sublanguage in the
// upper six: 0x0C07 is primary 0x07, German, with sublanguage 3. Regional variants therefore share
// a column, and a primary language without a column falls back to English. The last two cases
// catch a mask of only eight bits, which would cut 0x0107 to 0x07 and 0x0116 to 0x16, Portuguese.
INSTANTIATE_TEST_SUITE_P(
    Languages, SystemLanguageRule,
    ::testing::Values(LanguageCase{0x0409, "English, United States", UI_LANGUAGE_ENGLISH},
                      LanguageCase{0x0809, "English, United Kingdom", UI_LANGUAGE_ENGLISH},
                      LanguageCase{0x040C, "French, France", UI_LANGUAGE_FRENCH},
                      LanguageCase{0x0C0C, "French, Canada", UI_LANGUAGE_FRENCH},
                      LanguageCase{0x040A, "Spanish, traditional sort", UI_LANGUAGE_SPANISH},
                      LanguageCase{0x0C0A, "Spanish, modern sort", UI_LANGUAGE_SPANISH},
                      LanguageCase{0x0410, "Italian, Italy", UI_LANGUAGE_ITALIAN},
                      LanguageCase{0x0810, "Italian, Switzerland", UI_LANGUAGE_ITALIAN},
                      LanguageCase{0x0407, "German, Germany", UI_LANGUAGE_GERMAN},
                      LanguageCase{0x0807, "German, Switzerland", UI_LANGUAGE_GERMAN},
                      LanguageCase{0x0C07, "German, Austria", UI_LANGUAGE_GERMAN},
                      LanguageCase{0x0416, "Portuguese, Brazil", UI_LANGUAGE_PORTUGUESE},
                      LanguageCase{0x0816, "Portuguese, Portugal", UI_LANGUAGE_PORTUGUESE},
                      LanguageCase{0x0413, "Dutch", UI_LANGUAGE_ENGLISH},
                      LanguageCase{0x0419, "Russian", UI_LANGUAGE_ENGLISH},
                      LanguageCase{0x0411, "Japanese", UI_LANGUAGE_ENGLISH},
                      LanguageCase{0x0000, "neutral", UI_LANGUAGE_ENGLISH},
                      // The primary language is ten bits wide: 0x107 is not German.
                      LanguageCase{0x0107, "primary language 0x107", UI_LANGUAGE_ENGLISH},
                      LanguageCase{0x0116, "primary language 0x116", UI_LANGUAGE_ENGLISH}));

TEST(UiLanguageColumn, IdsMapToColumnsAndOthersAreRefused) {
  for (int column = 0; column < kLocalizedStringColumns; ++column)
    EXPECT_EQ(UiLanguageColumn(kLanguages[column]), column);
  // Columns start at 0, so the refusal has to be -1; 0 would be taken for English.
  for (int language : {0, -1, 1209, 1216, 4})
    EXPECT_EQ(UiLanguageColumn(language), -1) << language;
}

TEST(LocalizedText, LooksUpTheRowInTheLanguagesColumn) {
  // Both sides are char pointers and EXPECT_EQ compares addresses, so LocalizedText must return
  // the table's own string and not a copy. Callers have nothing to free.
  for (int row = 0; row < kLocalizedStringRows; ++row)
    for (int column = 0; column < kLocalizedStringColumns; ++column)
      EXPECT_EQ(LocalizedText(kLanguages[column], row), LocalizedStringTable[row].text[column]) << Where(row, column);
}

TEST(LocalizedText, OutOfRangeRowOrLanguageGivesNothing) {
  // Row 165 is the last one, which makes 166 the first index past the end. The answer is a null
  // pointer and not an empty text, so a caller with an unchecked row or language must test for it.
  for (int row : {-1, 166, 1000}) EXPECT_EQ(LocalizedText(UI_LANGUAGE_ENGLISH, row), nullptr) << row;
  for (int language : {0, 1209, 1216}) EXPECT_EQ(LocalizedText(language, 0), nullptr) << language;
}

// The longest text, whole, through each lookup.
TEST(GermanRow61, ComesWholeThroughTheLookups) {
  const char* text = LocalizedText(UI_LANGUAGE_GERMAN, 61);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::strlen(text), 440u);
  // With a start position of 0, rfind can match only at the beginning, so this is a test for a
  // prefix.
  EXPECT_EQ(std::string(text).rfind("Verwenden Sie die oben angezeigten vordefinierten Einstellungen", 0), 0u);
  EXPECT_NE(std::strstr(text, "'Benutzer-Einstellungen'"), nullptr);
  // The last 12 characters, 428 + 12 = 440, show that the end of the text is present.
  EXPECT_EQ(std::string(text).substr(428), "abzustimmen.");

  // Exactly 440 characters and the NUL, the smallest buffer that works for each text in the table.
  char buffer[kLocalizedStringMaxLength + 1];
  EXPECT_TRUE(CopyLocalizedText(UI_LANGUAGE_GERMAN, 61, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, text);
}

TEST(CopyLocalizedText, ReportsATextThatDoesNotFitAndStaysInsideTheBuffer) {
  // The old lookup's 400 bytes: short by 40 bytes and the NUL.
  char buffer[400 + 8];
  // The fill makes each byte that was not written recognisable. The last 8 of the 408 bytes lie
  // beyond the size passed in and act as a guard.
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_FALSE(CopyLocalizedText(UI_LANGUAGE_GERMAN, 61, buffer, 400));
  // A text that is too long is cut and still terminated: 399 characters and the NUL fill the 400
  // bytes, and the return value alone tells the caller that something is missing.
  EXPECT_EQ(std::strlen(buffer), 399u);
  EXPECT_EQ(std::memcmp(buffer, LocalizedText(UI_LANGUAGE_GERMAN, 61), 399), 0);
  for (std::size_t i = 400; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;

  // Exactly the text and its NUL fits; one byte less does not.
  const std::size_t length = std::strlen(LocalizedText(UI_LANGUAGE_ENGLISH, 20));
  std::memset(buffer, '#', sizeof buffer);
  // "Cancel" has 6 characters, so a size of 7 succeeds, while 6 leaves room for "Cance" and the
  // NUL.
  EXPECT_TRUE(CopyLocalizedText(UI_LANGUAGE_ENGLISH, 20, buffer, length + 1));
  EXPECT_STREQ(buffer, "Cancel");
  EXPECT_FALSE(CopyLocalizedText(UI_LANGUAGE_ENGLISH, 20, buffer, length));
  EXPECT_STREQ(buffer, "Cance");

  // With a size of 0 there is no room even for the NUL, and with a null buffer there is nowhere to
  // write; both are reported like a text that does not fit.
  EXPECT_FALSE(CopyLocalizedText(UI_LANGUAGE_ENGLISH, 20, buffer, 0));
  EXPECT_FALSE(CopyLocalizedText(UI_LANGUAGE_ENGLISH, 20, nullptr, 16));
}

TEST(CopyLocalizedText, OutOfRangeGivesAnEmptyText) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // The return value is false for an unknown row as well as for a cut text. The buffer tells them
  // apart: it is emptied here, and the '#' fill proves that the NUL was really written.
  EXPECT_FALSE(CopyLocalizedText(UI_LANGUAGE_ENGLISH, 166, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_FALSE(CopyLocalizedText(1216, 0, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
}

// The minidriver's lookup answers in the system's language, every row whole.
TEST(LoadLocalizedString, GivesWholeRowsInTheSystemLanguage) {
  // The expected language is derived on the machine that runs the test, so the test passes under
  // whatever language Windows has.
  const UiLanguage system = UiLanguageFromLangId(GetSystemDefaultLangID());
  EXPECT_EQ(GetSystemLanguage(), system);
  // Starts with old content and is reused for each row, so a lookup that appended instead of
  // replacing would fail at row 0.
  std::string text = "stale";
  for (int row = 0; row < kLocalizedStringRows; ++row) {
    std::string& returned = LoadLocalizedString(row, text);
    // The result is the caller's own string, which lets a call stand inside an expression; it
    // lives only as long as that string.
    EXPECT_EQ(&returned, &text);
    EXPECT_EQ(text, LocalizedText(system, row)) << "row " << row;
  }
  EXPECT_EQ(LoadLocalizedString(61, text).size(), std::strlen(LocalizedText(system, 61)));
}

// Run only by the test entries that start this program under another system language; they
// name the language the process must choose in QUARN_EXPECT_UI_LANGUAGE.
TEST(LookupUnderSystemLanguage, DISABLED_PicksTheColumnAndGivesRow61Whole) {
  // The DISABLED_ prefix keeps googletest from running this unless disabled tests are asked for,
  // so an ordinary run does not need the variable.
  const char* expectedText = std::getenv("QUARN_EXPECT_UI_LANGUAGE");
  ASSERT_NE(expectedText, nullptr) << "QUARN_EXPECT_UI_LANGUAGE is not set";
  const int expected = std::atoi(expectedText);
  // atoi gives 0 for text that is not a number, and 0 has no column, so a mistyped value stops
  // here instead of being compared as a language.
  ASSERT_NE(UiLanguageColumn(expected), -1) << expectedText;
  EXPECT_EQ(GetSystemLanguage(), expected) << "system language id " << std::hex << GetSystemDefaultLangID();

  std::string text;
  EXPECT_EQ(LoadLocalizedString(61, text), LocalizedText(expected, 61));
  if (expected == UI_LANGUAGE_GERMAN) {
    EXPECT_EQ(text.size(), 440u);
  }
  EXPECT_EQ(LoadLocalizedString(0, text), LocalizedText(expected, 0));
}

TEST(LoadLocalizedString, UnknownRowGivesAnEmptyText) {
  std::string text = "stale";
  EXPECT_EQ(LoadLocalizedString(166, text), "");
  // The call before left the string empty. Without old content again, the check for row -1 would
  // pass even if the lookup never touched it.
  text = "stale";
  EXPECT_EQ(LoadLocalizedString(-1, text), "");
}

}  // namespace
