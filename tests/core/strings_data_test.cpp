// The strings file the build ships: every entry the program shows has a text, the
// entries with a fixed form keep it, question boxes mark the answer they mean, and the
// main-menu lists sort into the rows and hot keys the main menu is laid out for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/strings_file.h"

namespace talvo::core {
namespace {

StringsFile& Shipped() {
  static StringsFile strings(std::string(TALVO_HOME_BUILD_DIR) + "/KZVSTRNG.DAT");
  return strings;
}

// Every entry some screen, box or log of the program shows, as ranges.
std::vector<int> RequiredEntries() {
  const int ranges[][2] = {
      {1, 1},     {2, 2},     {3, 3},     {6, 6},     {11, 11},   {12, 12},   {15, 15},
      {19, 19},   {20, 20},   {21, 21},   {24, 24},   {26, 26},   {29, 29},   {32, 32},
      {33, 33},   {34, 34},   {36, 36},   {39, 39},   {42, 42},   {46, 46},   {48, 48},
      {49, 49},   {50, 50},   {54, 54},   {55, 55},   {64, 64},   {66, 66},   {67, 67},
      {68, 68},   {70, 70},   {71, 71},   {73, 73},   {75, 75},   {81, 81},   {87, 87},
      {88, 88},   {90, 90},   {93, 96},   {98, 105},  {110, 110}, {114, 114}, {122, 122},
      {126, 126}, {132, 135}, {141, 141}, {145, 145}, {146, 146}, {148, 150}, {154, 154},
      {156, 159}, {161, 161}, {164, 166}, {168, 168}, {171, 171}, {175, 180}, {182, 185},
      {187, 187}, {188, 188}, {190, 190}, {199, 199}, {201, 201}, {205, 209}, {211, 211},
      {212, 212}, {214, 218}, {223, 231}, {233, 237}, {272, 291}, {293, 295}, {297, 297},
      {298, 298}, {300, 300}, {301, 301}, {304, 311}, {371, 376}};
  std::vector<int> numbers;
  for (const auto& range : ranges) {
    for (int n = range[0]; n <= range[1]; ++n) numbers.push_back(n);
  }
  return numbers;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(ShippedStrings, OpensAndHasATextForEveryEntryShown) {
  ASSERT_TRUE(Shipped().Open().ok()) << Shipped().path();
  for (int n : RequiredEntries()) {
    EXPECT_NE(Trimmed(Shipped().GetString(n)), "") << "entry " << n;
  }
}

TEST(ShippedStrings, MonthNamesStandAtEveryFourthCharacter) {
  const std::string months = Shipped().GetString(295);
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  ASSERT_GE(months.size(), 47u);
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(months.substr(4 * m - 4, 3), names[m - 1]) << "month " << m;
  }
}

TEST(ShippedStrings, RuleHoldsFifteenDoubleLinesInCharactersTwoToSixteen) {
  const std::string rule = Shipped().GetString(308);
  ASSERT_GE(rule.size(), 16u);
  EXPECT_EQ(rule.substr(1, 15), std::string(15, '\xCD'));
}

// Texts drawn in front of a field or into a fixed column must leave room for it.
TEST(ShippedStrings, LabelsFitTheirPlaces) {
  struct Place {
    int entry;
    std::size_t longest;
  };
  const Place places[] = {
      // Configuration form: up to one blank before the field's column.
      {93, 15},
      {101, 17},
      {141, 15},
      {154, 17},
      {150, 15},
      {55, 17},
      {171, 15},
      {90, 17},
      {19, 15},
      {39, 17},
      {68, 16},
      {94, 19},
      {283, 9},
      {95, 19},
      {284, 16},
      {293, 14},
      {149, 19},
      {21, 19},
      {285, 19},
      {148, 19},
      {214, 19},
      {81, 19},
      {132, 19},
      {286, 19},
      {287, 19},
      {288, 19},
      {294, 19},
      {24, 50},
      // The printout puts a blank, the label and a one-character value in 33 columns.
      {168, 31},
      // Conference screen: column title over the 24-character cells, the panel's mark
      // after a name (a blank and the mark in 10 columns), the frame title before column 54.
      {114, 24},
      {2, 9},
      {133, 50},
      // Help panels of the conference editor and the header form (ending at column 74).
      {205, 45},
      {182, 17},
      {20, 27},
      {208, 47},
      {209, 46},
      // Control-file progress: "   " + 11, or 48, in a 26-character field.
      {11, 23},
      {48, 26},
  };
  for (const Place& place : places) {
    EXPECT_LE(Shipped().GetString(place.entry).size(), place.longest) << "entry " << place.entry;
  }
  EXPECT_EQ(Shipped().GetString(114).size(), 24u);
}

// A question box marks the d-th character counted back from the end of the text before
// its digit d: that must be the default answer the program acts on.
TEST(ShippedStrings, QuestionsMarkTheirDefaultAnswer) {
  struct Question {
    int entry;
    char answer;
  };
  const Question questions[] = {{26, 'N'},  {46, 'Y'},  {88, 'N'},  {134, 'N'},
                                {135, 'N'}, {178, 'Y'}, {211, 'N'}, {212, 'N'},
                                {225, 'N'}, {226, 'N'}, {290, 'Y'}};
  for (const Question& q : questions) {
    const std::string text = Shipped().GetString(q.entry);
    ASSERT_FALSE(text.empty());
    const char digit = text.back();
    ASSERT_TRUE(digit >= '1' && digit <= '9') << "entry " << q.entry;
    const std::string shown = text.substr(0, text.size() - 1);
    const std::size_t d = static_cast<std::size_t>(digit - '0');
    ASSERT_LE(d, shown.size());
    EXPECT_EQ(shown[shown.size() - d], q.answer) << "entry " << q.entry << ": " << text;
  }
}

// The menu box: lines trimmed and title-cased, sorted without regard to case, Quit and
// Exit moved last; a trailing digit d makes the d-th character the hot key.
struct MenuRow {
  std::string text;
  char hotKey;
};

std::vector<MenuRow> MenuRows(const std::string& menuText) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const auto tilde = menuText.find('~', start);
    lines.push_back(Trimmed(menuText.substr(start, tilde - start)));
    if (tilde == std::string::npos) break;
    start = tilde + 1;
  }
  for (std::string& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const bool wordStart = i == 0 || line[i - 1] == ' ';
      const auto c = static_cast<unsigned char>(line[i]);
      line[i] = static_cast<char>(wordStart ? std::toupper(c) : std::tolower(c));
    }
  }
  std::sort(lines.begin(), lines.end(),
            [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
  for (const char* last : {"QUIT", "EXIT"}) {
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (Upper(lines[i].substr(0, 4)) == last) std::swap(lines[i], lines[i + 1]);
    }
  }
  std::vector<MenuRow> rows;
  for (std::string line : lines) {
    std::size_t hot = 0;
    if (!line.empty() && line.back() >= '1' && line.back() <= '9') {
      hot = static_cast<std::size_t>(line.back() - '1');
      line.pop_back();
    }
    const char key = hot < line.size() ? line[hot] : '\0';
    rows.push_back({line, static_cast<char>(std::tolower(static_cast<unsigned char>(key)))});
  }
  return rows;
}

struct MenuCase {
  const char* name;
  std::string text;
  std::vector<std::string> rows;
  std::string hotKeys;
  std::size_t widest = 74;  // longest row the box has room for
};

TEST(ShippedStrings, MainMenusSortIntoTheirRowsAndHotKeys) {
  const MenuCase menus[] = {
      {"packets",
       Shipped().GetString(224),
       {"File List", "Get Pointer Files", "Import Packet", "Make Reply Packet", "New Files Scan",
        "Read Bulletins", "Read Qwk Packet", "Services", "View News"},
       "ltirfbqsv"},
      {"message base",
       Shipped().GetString(228),
       {"All Messages", "Enter Message", "Go To Next New", "New Messages", "Old Messages",
        "Whole-base Search"},
       "aegnow"},
      {"other",
       Shipped().GetString(33) + " (MAILFILE.CFG)" + Shipped().GetString(235),
       {"Configuration (mailfile.cfg)", "Dos Shell", "Help", "Use Other Configuration", "Exit"},
       "cdhux"},
      {"reader",
       Shipped().GetString(165),
       {"Archive", "Delete", "Find Text", "Help", "Sort Order", "Usenet Address", "Quit"},
       "adfhouq",
       18},  // the reader's box stands at column 57
  };
  for (const MenuCase& menu : menus) {
    SCOPED_TRACE(menu.name);
    const auto rows = MenuRows(menu.text);
    std::vector<std::string> texts;
    std::string keys;
    for (const auto& row : rows) {
      texts.push_back(row.text);
      keys.push_back(row.hotKey);
      EXPECT_LE(row.text.size(), menu.widest) << row.text;
    }
    EXPECT_EQ(texts, menu.rows);
    EXPECT_EQ(keys, menu.hotKeys);
  }
}

}  // namespace
}  // namespace talvo::core
