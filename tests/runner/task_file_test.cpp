#include "runner/task_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/utf.h"
#include "runner/catalogue.h"
#include "support/temp_dir.h"

namespace zarvane::runner {
namespace {

using zarvane::testing::TempDir;

// The task of a line, without the note on its fifth field.
std::expected<std::optional<Task>, UnusedReason> taskOf(std::string_view line) {
  const auto parsed = parseTaskLine(line);
  if (!parsed) return std::unexpected(parsed.error());
  return *parsed ? std::optional((*parsed)->task) : std::nullopt;
}

// The tasks of a reading, without their lines.
std::vector<Task> tasksOf(const TaskList& list) {
  std::vector<Task> tasks;
  tasks.reserve(list.tasks.size());
  for (const ListedTask& listed : list.tasks) tasks.push_back(listed.task);
  return tasks;
}

TEST(TaskLineTest, Table) {
  struct Case {
    std::string line;
    std::expected<std::optional<Task>, UnusedReason> expected;
  };
  const std::string ideographicSpace = "\xE3\x80\x80";  // U+3000
  const auto unused = [](UnusedReason reason) { return std::unexpected(reason); };
  const Case cases[] = {
      {"a | b | c", unused(UnusedReason::kFewerThanFour)},
      {"a | b | c |", Task{"a", "b", "c", ""}},
      {"a|b|c|d", Task{"a", "b", "c", "d"}},
      {"a | b | c | pw | extra", Task{"a", "b", "c", "pw"}},
      {"  # a | b | c | d", std::nullopt},
      {"\t#", std::nullopt},
      {"a # b | in | out | pw", Task{"a # b", "in", "out", "pw"}},
      {"", std::nullopt},
      {" \t\v\f ", std::nullopt},
      {"|||", Task{"", "", "", ""}},
      // U+FF5C FULLWIDTH VERTICAL LINE does not separate fields.
      {"a \xEF\xBD\x9C b \xEF\xBD\x9C c \xEF\xBD\x9C d", unused(UnusedReason::kFewerThanFour)},
      {ideographicSpace + "Name" + ideographicSpace + "|" + ideographicSpace + "My Files" + ideographicSpace +
           "| out |pw" + ideographicSpace,
       Task{"Name", "My Files", "out", "pw"}},
      // A byte-order mark is not white space: the comment becomes a task.
      {"\xEF\xBB\xBF# Name | SrcDir | DestDir | Password", Task{"\xEF\xBB\xBF# Name", "SrcDir", "DestDir", "Password"}},
      // A line with bytes that are not UTF-8 is not used, wherever they stand:
      // "中文" in GBK as the password, Latin-1 in a folder name, a lone byte.
      {"t | in | out | \xD6\xD0\xCE\xC4", unused(UnusedReason::kNotUtf8)},
      {"t | Kasse M\xE4rz | out | pw", unused(UnusedReason::kNotUtf8)},
      {"\xFF\xFE | \xC3( | \x80 | p\xE4ss", unused(UnusedReason::kNotUtf8)},
      {"t \xFF | in | out", unused(UnusedReason::kNotUtf8)},
      // The same in UTF-8 is used; a comment in another encoding is a comment.
      {"t | Kasse M\xC3\xA4rz | out | \xE4\xB8\xAD\xE6\x96\x87",
       Task{"t", "Kasse M\xC3\xA4rz", "out", "\xE4\xB8\xAD\xE6\x96\x87"}},
      {"# \xC8\xCE\xCE\xF1\xC3\xFB | x | y | z", std::nullopt},
      {"a | b | c | pass word ", Task{"a", "b", "c", "pass word"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(taskOf(c.line), c.expected) << c.line;
  }
}

// The fifth field names the encryption; anything else there is ignored, noted
// (without its text: it may be the tail of a password that holds a "|").
TEST(TaskLineTest, FifthFieldTable) {
  using crypt::Encryption;
  struct Case {
    std::string line;
    Encryption encryption;
    bool unknown;  // noted as not an encryption
    std::string password = "pw";
  };
  const std::string ideographicSpace = "\xE3\x80\x80";  // U+3000
  const Case cases[] = {
      {"a | b | c | pw", Encryption::kStandard, false},
      {"a | b | c | pw |", Encryption::kStandard, false},
      {"a | b | c | pw | \t ", Encryption::kStandard, false},
      {"a|b|c|pw|agile", Encryption::kAgile, false},
      {"a | b | c | pw | Agile ", Encryption::kAgile, false},
      {"a|b|c|pw|AGILE", Encryption::kAgile, false},
      {"a|b|c|pw|\tagile" + ideographicSpace, Encryption::kAgile, false},
      {"a|b|c|pw|standard", Encryption::kStandard, false},
      {"a|b|c|pw| Standard", Encryption::kStandard, false},
      {"a|b|c|pw|STANDARD", Encryption::kStandard, false},
      // Pieces after the fifth are ignored without a word.
      {"a|b|c|pw|agile|standard", Encryption::kAgile, false},
      {"a|b|c|pw|standard|agile", Encryption::kStandard, false},
      {"a|b|c|pw||agile", Encryption::kStandard, false},
      {"a|b|c|pw|agile|", Encryption::kAgile, false},
      // Not an encryption: Standard, noted.
      {"a | b | c | pw | extra", Encryption::kStandard, true},
      {"a|b|c|pw|aes256", Encryption::kStandard, true},
      {"a|b|c|pw|agile2", Encryption::kStandard, true},
      {"a|b|c|pw|ag ile", Encryption::kStandard, true},
      {"a|b|c|pw|\"agile\"", Encryption::kStandard, true},
      {"a|b|c|pw|\xEF\xBC\xA1\xEF\xBC\xA7\xEF\xBC\xA9\xEF\xBC\xAC\xEF\xBC\xA5", Encryption::kStandard,
       true},                                                       // full-width letters
      {"a|b|c|pw|agile\xE2\x80\x8B", Encryption::kStandard, true},  // a zero-width space is not white space
      {"a|b|c|pw|standard agile", Encryption::kStandard, true},
      // A password that holds "|" ends at it; its tail is the fifth field.
      {"a|b|c|pass|word", Encryption::kStandard, true, "pass"},
      {"a|b|c|pass|agile", Encryption::kAgile, false, "pass"},
      // An empty password writes plain outputs, whatever the field says.
      {"a|b|c||agile", Encryption::kAgile, false, ""},
  };
  for (const Case& c : cases) {
    const auto parsed = parseTaskLine(c.line);
    ASSERT_TRUE(parsed.has_value() && parsed->has_value()) << c.line;
    EXPECT_EQ((*parsed)->task, (Task{"a", "b", "c", c.password, c.encryption})) << c.line;
    EXPECT_EQ((*parsed)->unknownEncryption, c.unknown) << c.line;
  }
}

TEST(TaskLineTest, TrimsEveryUnicodeWhiteSpaceAndNothingElse) {
  const char32_t whiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : whiteSpace) {
    std::string space;
    appendUtf8(space, c);
    std::string padded = space;
    padded.append(space).append("x y").append(space);
    EXPECT_EQ(trimWhiteSpace(padded), "x y") << std::hex << static_cast<unsigned>(c);
  }
  // Format characters and look-alikes that are not White_Space.
  for (char32_t c : {char32_t{0xFEFF}, char32_t{0x200B}, char32_t{0x180E}, char32_t{0x00AD}, char32_t{0x1F}}) {
    std::string text;
    appendUtf8(text, c);
    EXPECT_EQ(trimWhiteSpace(text), text) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_EQ(trimWhiteSpace("\xE3\x80"), "\xE3\x80");  // a truncated U+3000 is not white space
}

class TaskFileTest : public ::testing::Test {
 protected:
  std::vector<Task> parse(std::string_view content) { return tasksOf(parseAll(content)); }
  TaskList parseAll(std::string_view content) { return parseTasks(dir_.write("tasks.txt", content)); }
  TempDir dir_{"tasks"};
};

TEST_F(TaskFileTest, LineEndingsAndBlankLinesDoNotChangeTheTasks) {
  const std::vector<Task> expected = {{"one", "in1", "out1", "p1"}, {"two", "in2", "out2", ""}};
  for (const char* content : {
           "one | in1 | out1 | p1\ntwo | in2 | out2 |\n",
           "one | in1 | out1 | p1\r\ntwo | in2 | out2 |\r\n",
           "one | in1 | out1 | p1\r\ntwo | in2 | out2 |",
           "\n\n# comment\none | in1 | out1 | p1\n\r\n   \nbad | line\ntwo | in2 | out2 |\n\n",
       }) {
    EXPECT_EQ(parse(content), expected) << content;
  }
}

TEST_F(TaskFileTest, UnusedLinesAreReportedByNumberAndReason) {
  const TaskList list = parseAll(
      "# comment\r\n"
      "\n"
      "one | in | out | pw\r\n"
      "gbk | in | out | \xD6\xD0\xCE\xC4\r\n"
      "bad | line\n"
      "latin | Kasse M\xE4rz | out | pw\n"
      "two | in2 | out2 |");
  EXPECT_EQ(tasksOf(list), (std::vector<Task>{{"one", "in", "out", "pw"}, {"two", "in2", "out2", ""}}));
  EXPECT_EQ(list.unused,
            (std::vector<UnusedLine>{
                {4, UnusedReason::kNotUtf8}, {5, UnusedReason::kFewerThanFour}, {6, UnusedReason::kNotUtf8}}));
}

TEST_F(TaskFileTest, IgnoredFifthFieldsAreNamedByLine) {
  const TaskList list = parseAll(
      "one | in | out | pw | agile\n"
      "two | in | out | pw | aes\n"
      "bad | line | agile\n"
      "three | in | out | pass|word | standard\n"
      "four | in | out | pw | standard\n");
  ASSERT_EQ(list.tasks.size(), 4u);
  EXPECT_EQ(list.tasks[0].task.encryption, crypt::Encryption::kAgile);
  EXPECT_EQ(list.tasks[1].task.encryption, crypt::Encryption::kStandard);
  EXPECT_EQ(list.tasks[2].task.password, "pass");
  EXPECT_EQ(list.unknownEncryption, (std::vector<std::size_t>{2, 4}));
  EXPECT_EQ(list.unused, (std::vector<UnusedLine>{{3, UnusedReason::kFewerThanFour}}));
}

TEST_F(TaskFileTest, IdenticalLinesGiveIdenticalTasksInOrder) {
  const std::vector<Task> tasks = parse("b | x | y | z\na | x | y | z\nb | x | y | z\n");
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0].name, "b");
  EXPECT_EQ(tasks[1].name, "a");
  EXPECT_EQ(tasks[2], tasks[0]);
}

TEST_F(TaskFileTest, ByteOrderMarkTurnsTheExampleCommentIntoATask) {
  const std::string example(lookup("en", "config"));
  const std::vector<Task> tasks = parse("\xEF\xBB\xBF" + example);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0], (Task{"\xEF\xBB\xBF# Name", "SrcDir", "DestDir", "Password"}));
  EXPECT_EQ(tasks[1], (Task{"Fin_Universal", "./input", "./output", "Kite847"}));
}

TEST_F(TaskFileTest, OverLongLineEndsTheList) {
  const std::string task = "t | in | out | pw";
  const std::string fits = task + std::string(kMaxTaskLineBytes - task.size(), ' ');
  ASSERT_EQ(fits.size(), kMaxTaskLineBytes);
  struct Case {
    std::string content;
    std::size_t tasks;
    std::vector<UnusedLine> unused;
  };
  const std::vector<UnusedLine> none;
  const std::vector<UnusedLine> second = {{2, UnusedReason::kTooLong}};
  const Case cases[] = {
      {fits + "\n" + task + "\n", 2, none},
      {task + "\n" + fits, 2, none},                           // a final line may use the whole limit
      {task + "\n" + fits + " \n" + task + "\n", 1, second},   // one byte over: that line and the rest are gone
      {task + "\n" + fits + "\r\n" + task + "\n", 1, second},  // the "\r" counts
      {task + "\n" + fits + " ", 1, second},
      {task + "\n" + std::string(1 << 20, 'x') + "\n" + task, 1, second},
  };
  for (const Case& c : cases) {
    const TaskList list = parseAll(c.content);
    EXPECT_EQ(list.tasks.size(), c.tasks) << c.content.size() << " bytes";
    EXPECT_EQ(list.unused, c.unused) << c.content.size() << " bytes";
  }
}

TEST_F(TaskFileTest, MissingUnreadableOrGarbageFilesGiveNoTasks) {
  EXPECT_TRUE(parseTasks(dir_.at("missing.txt")).tasks.empty());
  EXPECT_TRUE(parseTasks(dir_.path()).tasks.empty());  // a folder
  EXPECT_TRUE(parseTasks("").tasks.empty());
  std::string garbage;
  for (unsigned i = 0; i < 300000; ++i) garbage.push_back(static_cast<char>((i * 7919u) % 251));
  EXPECT_NO_FATAL_FAILURE(parse(garbage));
  using namespace std::string_view_literals;
  EXPECT_TRUE(parse("\0\0\0|\0|\0\0"sv).empty());  // three pieces
}

TEST_F(TaskFileTest, EnsureConfigWritesTheExampleOnlyWhenMissing) {
  const std::string path = dir_.at("tasks.txt");
  ensureConfig("zh", path);
  // # 任务名 | 监控目录 | 目标输出目录 | 访问密码 / 财务全格式备份 | ./input | ./output | Kite847
  EXPECT_EQ(dir_.read("tasks.txt"),
            "# \xE4\xBB\xBB\xE5\x8A\xA1\xE5\x90\x8D | \xE7\x9B\x91\xE6\x8E\xA7\xE7\x9B\xAE\xE5\xBD\x95 | "
            "\xE7\x9B\xAE\xE6\xA0\x87\xE8\xBE\x93\xE5\x87\xBA\xE7\x9B\xAE\xE5\xBD\x95 | "
            "\xE8\xAE\xBF\xE9\x97\xAE\xE5\xAF\x86\xE7\xA0\x81\n"
            "\xE8\xB4\xA2\xE5\x8A\xA1\xE5\x85\xA8\xE6\xA0\xBC\xE5\xBC\x8F\xE5\xA4\x87\xE4\xBB\xBD"
            " | ./input | ./output | Kite847\n");
  const std::vector<Task> tasks = tasksOf(parseTasks(path));
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0].password, "Kite847");

#ifndef _WIN32
  // It holds passwords: nobody but the owner may read it.
  const auto permissions = std::filesystem::status(platform::toPath(path)).permissions();
  EXPECT_EQ(permissions & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
#endif

  ensureConfig("en", path);  // exists: kept as it is, in the language of its first start
  EXPECT_EQ(parseTasks(path).tasks[0].task.srcDir, "./input");
  EXPECT_EQ(parseTasks(path).tasks[0].task.name.substr(0, 3), "\xE8\xB4\xA2");

  dir_.write("empty.txt", "");
  ensureConfig("en", dir_.at("empty.txt"));
  EXPECT_EQ(dir_.read("empty.txt"), "");
}

TEST_F(TaskFileTest, EnsureConfigEnglishExample) {
  ensureConfig("en", dir_.at("tasks.txt"));
  EXPECT_EQ(dir_.read("tasks.txt"),
            "# Name | SrcDir | DestDir | Password\nFin_Universal | ./input | ./output | Kite847\n");
  // The example's source folder is made beside it, ready for workbooks.
  EXPECT_EQ(platform::pathState(dir_.at("input")), platform::PathState::kExists);
  EXPECT_EQ(platform::pathState(dir_.at("output")), platform::PathState::kMissing);
  ensureConfig("en", dir_.at("no-such-folder/tasks.txt"));  // cannot be written: ignored
  EXPECT_EQ(platform::pathState(dir_.at("no-such-folder")), platform::PathState::kMissing);
}

// A change of anything a reading gives changes the fingerprint; the same file
// read again keeps it.
TEST_F(TaskFileTest, FingerprintFollowsEveryField) {
  const std::string base = "a | in | out | pw\nb | in2 | out2 | pw2 | agile\nshort\n";
  dir_.write("tasks.txt", base);
  const std::uint64_t first = taskFileFingerprint(parseTasks(dir_.at("tasks.txt")));
  EXPECT_EQ(taskFileFingerprint(parseTasks(dir_.at("tasks.txt"))), first);
  for (const std::string& changed :
       {std::string("a | in | out | pw\nb | in2 | out2 | pw3 | agile\nshort\n"),         // a password
        std::string("a | in | out | pw\nb | in2 | out2 | pw2\nshort\n"),                 // the encryption
        std::string("a | in | out | pw\nb | in2 | out3 | pw2 | agile\nshort\n"),         // a folder
        std::string("# new\na | in | out | pw\nb | in2 | out2 | pw2 | agile\nshort\n"),  // the lines
        std::string("a | in | out | pw\nb | in2 | out2 | pw2 | agile\n"),                // an unused line
        std::string("a | in | outp | w\nb | in2 | out2 | pw2 | agile\nshort\n")}) {
    dir_.write("tasks.txt", changed);
    EXPECT_NE(taskFileFingerprint(parseTasks(dir_.at("tasks.txt"))), first) << changed;
  }
}

// Source folders are the same folder by any spelling, or through a link; the
// later task is paired with the first earlier one.
TEST_F(TaskFileTest, SharedSourceFoldersAreFoundAsFolders) {
  ASSERT_TRUE(platform::createDirectories(dir_.at("in/sub")));
  ASSERT_TRUE(platform::createDirectories(dir_.at("other")));
  std::vector<Task> tasks = {
      {"a", dir_.at("in"), "out", "pw"},
      {"b", dir_.at("other"), "out", "pw"},
      {"c", dir_.at("in/sub/..") + "/", "out", "pw"},
      {"d", "", "out", "pw"},
      {"e", "", "out", "pw"},
      {"f", "missing/./x", "out", "pw"},
      {"g", "missing/x", "out", "pw"},
      {"h", dir_.at("in"), "out", "pw"},
  };
  std::vector<std::pair<std::size_t, std::size_t>> expected = {{0, 2}, {5, 6}, {0, 7}};
#ifndef _WIN32
  std::error_code ec;
  std::filesystem::create_directory_symlink(platform::toPath(dir_.at("other")), platform::toPath(dir_.at("link")), ec);
  ASSERT_FALSE(ec) << ec.message();
  tasks.push_back({"i", dir_.at("link"), "out", "pw"});
  expected.emplace_back(1, 8);
#endif
  std::vector<ListedTask> listed;
  listed.reserve(tasks.size());
  for (Task& task : tasks) listed.push_back({.line = listed.size() + 1, .task = std::move(task)});
  EXPECT_EQ(sharedSourceFolders(listed), expected);
}

}  // namespace
}  // namespace zarvane::runner
