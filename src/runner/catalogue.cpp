#include "runner/catalogue.h"

namespace zarvane::runner {

// The banner ends with the project's web address in both languages.
#define ZARVANE_WEB_ADDRESS "https://zarvane.example/"

namespace {

constexpr Message kMessages[] = {
    {"en", "banner", "%s v%s | Universal Excel Auto-Lock (XLS/XLSX) | " ZARVANE_WEB_ADDRESS},
    {"en", "scan", "Monitoring (Auto-converting .xls to encrypted .xlsx) ..."},
    {"en", "proc", "Processing [%s] -> Rebuilding and Locking..."},
    {"en", "success", "Success [%s]: Locked to %s"},
    {"en", "fail", "Failed [%s]: %v"},
    {"en", "config", "# Name | SrcDir | DestDir | Password\nFin_Universal | ./input | ./output | Kite847\n"},
    {"en", "notutf8", "%s line %s is not UTF-8 text and is not used: save the file as UTF-8"},
    {"en", "engine-failed", "the %s engine gave a wrong answer at start-up: nothing is locked"},
    {"en", "readback", "the output did not read back as written: "},
    {"en", "log-started", "started zarvane v%s | folder: %s | tasks: %s"},
    {"en", "log-file", "task: %s | source: %s | output: %s | size: %s bytes | time: %s s"},
    {"en", "log-locked", "locked | %s | source renamed to: %s"},
    {"en", "log-converted", "converted and locked | %s | source renamed to: %s"},
    {"en", "log-after-failures", " | after %s failed attempts since %s"},
    {"en", "log-failed", "failed | %s | reason: %v"},
    {"en", "log-line-not-used", "task file: line %s not used: %s"},
    {"en", "log-not-renamed", "(not renamed: the rename failed)"},
    {"en", "log-reason-notutf8", "not UTF-8 text (save the file as UTF-8)"},
    {"en", "log-reason-fields", "fewer than four fields separated by |"},
    {"en", "log-reason-long", "longer than %s bytes; the lines after it are not read either"},
    {"en", "log-line-note", "task file: line %s: %s"},
    {"en", "log-note-encryption",
     "the fifth field is not an encryption (agile or standard); Standard Encryption is used"},
    {"en", "usage",
     "Usage: zarvane [--help | --version]\n"
     "\n"
     "Without an option, zarvane reads tasks.txt in the current folder (writing an\n"
     "example there on the first start), locks the workbooks of each task's source\n"
     "folder into its destination folder, and runs until it is ended.\n"
     "\n"
     "  --help     show this text and exit\n"
     "  --version  show the version and exit\n"},
    {"en", "unknown-option", "%s: unknown option: %v"},

    {"zh", "banner", "%s v%s | Excel 全格式(含.xls)自动化加锁 | " ZARVANE_WEB_ADDRESS},
    {"zh", "scan", "同步监控中 (自动转换 .xls 为加密 .xlsx) ..."},
    {"zh", "proc", "处理中 [%s] -> 正在读取并重构加密..."},
    {"zh", "success", "成功 [%s]: 已加密至 %s"},
    {"zh", "fail", "失败 [%s]: %v"},
    {"zh", "config", "# 任务名 | 监控目录 | 目标输出目录 | 访问密码\n财务全格式备份 | ./input | ./output | Kite847\n"},
    {"zh", "notutf8", "%s 第 %s 行不是 UTF-8 文本, 未被使用: 请将该文件另存为 UTF-8 编码"},
    {"zh", "engine-failed", "启动自检时 %s 引擎给出了错误结果: 不加密任何文件"},
    {"zh", "readback", "输出文件回读结果与写入内容不符: "},
    {"zh", "log-started", "启动 zarvane v%s | 目录: %s | 任务数: %s"},
    {"zh", "log-file", "任务: %s | 源文件: %s | 输出: %s | 大小: %s 字节 | 用时: %s 秒"},
    {"zh", "log-locked", "已加密 | %s | 源文件改名为: %s"},
    {"zh", "log-converted", "已转换并加密 | %s | 源文件改名为: %s"},
    {"zh", "log-after-failures", " | 此前失败 %s 次, 自 %s 起"},
    {"zh", "log-failed", "失败 | %s | 原因: %v"},
    {"zh", "log-line-not-used", "任务文件: 第 %s 行未使用: %s"},
    {"zh", "log-not-renamed", "(未改名: 改名失败)"},
    {"zh", "log-reason-notutf8", "不是 UTF-8 文本 (请将该文件另存为 UTF-8 编码)"},
    {"zh", "log-reason-fields", "以 | 分隔的字段少于四个"},
    {"zh", "log-reason-long", "超过 %s 字节, 其后各行也未读取"},
    {"zh", "log-line-note", "任务文件: 第 %s 行: %s"},
    {"zh", "log-note-encryption", "第五个字段不是加密方式 (agile 或 standard), 使用标准加密 (Standard Encryption)"},
    {"zh", "usage",
     "用法: zarvane [--help | --version]\n"
     "\n"
     "不带选项时, zarvane 读取当前目录中的 tasks.txt (首次启动时在此写入示例),\n"
     "将各任务监控目录中的工作簿加密至其目标输出目录, 并一直运行直到被结束。\n"
     "\n"
     "  --help     显示本说明并退出\n"
     "  --version  显示版本并退出\n"},
    {"zh", "unknown-option", "%s: 无法识别的选项: %v"},
};

}  // namespace

const std::span<const Message> msgs = kMessages;

#undef ZARVANE_WEB_ADDRESS

std::string_view chooseLanguage(std::string_view langVariable) {
  return langVariable.find("zh") != std::string_view::npos ? "zh" : "en";
}

std::string_view lookup(std::string_view lang, std::string_view key) {
  const std::string_view wanted = lang == "zh" ? "zh" : "en";
  for (const Message& message : msgs) {
    if (message.lang == wanted && message.key == key) return message.text;
  }
  return key;
}

std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'v')) {
      if (next != args.end()) out.append(*next++);
      ++i;
      continue;
    }
    out.push_back(format[i]);
  }
  return out;
}

std::string bannerLine(std::string_view lang) {
  std::string line = formatMessage(lookup(lang, "banner"), {kProgramName, kVersion});
  line.push_back('\n');
  return line;
}

}  // namespace zarvane::runner
