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
    {"en", "not-renamed", "locked to %s, but the source could not be renamed: %v"},
    {"en", "other-password", "the workbook is already protected with another password"},
    {"en", "log-started", "started zarvane v%s | folder: %s | tasks: %s"},
    {"en", "log-file", "task: %s | source: %s | output: %s | size: %s bytes | time: %s s"},
    {"en", "log-locked", "locked | %s | source renamed to: %s"},
    {"en", "log-converted", "converted and locked | %s | source renamed to: %s"},
    {"en", "log-after-failures", " | after %s failed attempts since %s"},
    {"en", "log-failed", "failed | %s | reason: %v"},
    {"en", "log-line-not-used", "task file: line %s not used: %s"},
    {"en", "log-renamed", "source renamed | %s | source renamed to: %s"},
    {"en", "log-reason-notutf8", "not UTF-8 text (save the file as UTF-8)"},
    {"en", "log-reason-fields", "fewer than four fields separated by |"},
    {"en", "log-reason-long", "longer than %s bytes; the lines after it are not read either"},
    {"en", "log-stopped", "stopped"},
    {"en", "log-line-note", "task file: line %s: %s"},
    {"en", "log-note-encryption",
     "the fifth field is not an encryption (agile or standard); Standard Encryption is used"},
    {"en", "log-folder-unreadable", "task %s: the source folder %s cannot be read: %v"},
    {"en", "log-folder-readable", "task %s: the source folder %s can be read again"},
    {"en", "log-tasks-changed", "task file changed: it now holds %s tasks"},
    {"en", "log-shared-source",
     "task file: line %s watches the same source folder as line %s (%s): its task gets only the workbooks "
     "that the other one fails on"},
    {"en", "usage",
     "Usage: zarvane [--once | --check] [--folder FOLDER] [--lang en|zh]\n"
     "       zarvane --install-service | --uninstall-service   (Windows)\n"
     "       zarvane --help | --version\n"
     "\n"
     "Without an option, zarvane reads tasks.txt in the current folder (writing an\n"
     "example there on the first start), locks the workbooks of each task's source\n"
     "folder into its destination folder, and runs until it is stopped (Ctrl+C, a\n"
     "termination signal, its console closed), finishing the workbook in hand.\n"
     "\n"
     "  --once               one cycle over every task, then exit: 0 when every\n"
     "                       workbook was locked (or there was none), 1 when one\n"
     "                       failed, 2 when no task could be used\n"
     "  --check              report each task of tasks.txt (folders, password\n"
     "                       length, encryption) and change nothing; exit 0 when\n"
     "                       every task is usable, else 1\n"
     "  --folder FOLDER      work in FOLDER instead of the current folder\n"
     "  --lang en|zh         English or Chinese texts, log and example task file\n"
     "                       (without it: Chinese when LANG contains \"zh\")\n"
     "  --install-service    Windows: register the service \"zarvane\", started at\n"
     "                       boot, which runs in the current folder or --folder's,\n"
     "                       with --lang's language (as administrator)\n"
     "  --uninstall-service  Windows: stop and remove the service \"zarvane\"\n"
     "  --service            Windows: how the service manager starts the service\n"
     "  --help               show this text and exit\n"
     "  --version            show the version and exit\n"},
    {"en", "unknown-option", "%s: unknown option: %v"},
    {"en", "missing-folder", "%s: --folder needs a folder after it"},
    {"en", "bad-lang", "%s: --lang needs en or zh after it"},
    {"en", "conflict", "%s: %v cannot be combined with %v"},
    {"en", "already-running", "another zarvane is already running in this folder"},
    {"en", "lock-failed", "%s: %v: a second zarvane in this folder would not be kept out"},
    {"en", "no-task", "%s: no task in %s could be used"},
    {"en", "check-task", "line %s: task %s: %s"},
    {"en", "check-usable", "usable"},
    {"en", "check-unusable", "NOT usable"},
    {"en", "check-source-ok", "  source folder %s: readable, %s workbooks waiting"},
    {"en", "check-source-bad", "  source folder %s: cannot be read: %v"},
    {"en", "check-source-shared",
     "  source folder %s: the same folder as line %s's (task %s): this task would get only the workbooks that "
     "one fails on"},
    {"en", "check-source-rename",
     "  warning: files in the source folder cannot be renamed (%v): each workbook would be locked, then reported "
     "as failed under its own name"},
    {"en", "check-name-long",
     "  warning: waiting workbook %s: its processed name %s would be too long for the file system"},
    {"en", "check-dest-ok", "  destination folder %s: present and writable"},
    {"en", "check-dest-new", "  destination folder %s: not present; it will be created (%s is writable)"},
    {"en", "check-dest-bad", "  destination folder %s: not usable: %v"},
    {"en", "check-not-folder", "%s is not a folder"},
    {"en", "check-same-folder", "it is the source folder"},
    {"en", "check-no-folder", "no folder named"},
    {"en", "check-password", "  password: %s characters (UTF-16 code units; 1 to 255 allowed)"},
    {"en", "check-password-long", "  password: %s characters (UTF-16 code units): more than the 255 allowed"},
    {"en", "check-password-none", "  password: none; the outputs are written without one"},
    {"en", "check-encryption", "  encryption: %s"},
    {"en", "check-enc-none", "none"},
    {"en", "check-enc-standard", "Standard Encryption (AES-128, SHA-1)"},
    {"en", "check-enc-agile", "Agile Encryption (AES-256, SHA-512)"},
    {"en", "check-line", "line %s: not used: %s"},
    {"en", "check-summary", "%s: %s of %s tasks usable, %s lines not used"},
    {"en", "check-file-open",
     "warning: %s holds the tasks' passwords in plain text, and other users of this computer can read it: let only "
     "its owner and the administrators read it"},
    {"en", "check-no-file", "%s: not found, nothing to check (a start without --check writes an example)"},
    {"en", "service-description", "Keeps the workbooks of the tasks in %s locked"},
    {"en", "service-installed",
     "installed the service %s: it starts at boot and runs in %s; start it now with: net start %s"},
    {"en", "service-removed", "removed the service %s"},
    {"en", "service-system-folder",
     "%s: the current folder is the system folder %s; name the folder that holds tasks.txt, for example: "
     "zarvane.exe --install-service --folder \"D:\\Finance\""},
    {"en", "service-exists", "%s: the service %s is already installed; remove it first with --uninstall-service"},
    {"en", "service-missing", "%s: no service %s is installed"},
    {"en", "service-admin",
     "%s: %v needs an administrator: open the console with \"Run as administrator\" and try again"},
    {"en", "service-unsupported",
     "%s: %v: there are Windows services only on Windows; on Linux the systemd unit zarvane.service runs zarvane as a "
     "service"},
    {"en", "service-not-manager",
     "%s: --service is how the service manager starts zarvane; start it without --service to run it in this console"},

    {"zh", "banner", "%s v%s | Excel 全格式(含.xls)自动化加锁 | " ZARVANE_WEB_ADDRESS},
    {"zh", "scan", "同步监控中 (自动转换 .xls 为加密 .xlsx) ..."},
    {"zh", "proc", "处理中 [%s] -> 正在读取并重构加密..."},
    {"zh", "success", "成功 [%s]: 已加密至 %s"},
    {"zh", "fail", "失败 [%s]: %v"},
    {"zh", "config", "# 任务名 | 监控目录 | 目标输出目录 | 访问密码\n财务全格式备份 | ./input | ./output | Kite847\n"},
    {"zh", "notutf8", "%s 第 %s 行不是 UTF-8 文本, 未被使用: 请将该文件另存为 UTF-8 编码"},
    {"zh", "engine-failed", "启动自检时 %s 引擎给出了错误结果: 不加密任何文件"},
    {"zh", "readback", "输出文件回读结果与写入内容不符: "},
    {"zh", "not-renamed", "已加密至 %s, 但源文件无法改名: %v"},
    {"zh", "other-password", "该工作簿已用其他密码加密保护"},
    {"zh", "log-started", "启动 zarvane v%s | 目录: %s | 任务数: %s"},
    {"zh", "log-file", "任务: %s | 源文件: %s | 输出: %s | 大小: %s 字节 | 用时: %s 秒"},
    {"zh", "log-locked", "已加密 | %s | 源文件改名为: %s"},
    {"zh", "log-converted", "已转换并加密 | %s | 源文件改名为: %s"},
    {"zh", "log-after-failures", " | 此前失败 %s 次, 自 %s 起"},
    {"zh", "log-failed", "失败 | %s | 原因: %v"},
    {"zh", "log-line-not-used", "任务文件: 第 %s 行未使用: %s"},
    {"zh", "log-renamed", "源文件已改名 | %s | 源文件改名为: %s"},
    {"zh", "log-reason-notutf8", "不是 UTF-8 文本 (请将该文件另存为 UTF-8 编码)"},
    {"zh", "log-reason-fields", "以 | 分隔的字段少于四个"},
    {"zh", "log-reason-long", "超过 %s 字节, 其后各行也未读取"},
    {"zh", "log-stopped", "已停止"},
    {"zh", "log-line-note", "任务文件: 第 %s 行: %s"},
    {"zh", "log-note-encryption", "第五个字段不是加密方式 (agile 或 standard), 使用标准加密 (Standard Encryption)"},
    {"zh", "log-folder-unreadable", "任务 %s: 监控目录 %s 无法读取: %v"},
    {"zh", "log-folder-readable", "任务 %s: 监控目录 %s 已恢复可读取"},
    {"zh", "log-tasks-changed", "任务文件已更改: 现有任务 %s 个"},
    {"zh", "log-shared-source",
     "任务文件: 第 %s 行与第 %s 行监控同一目录 (%s): 该行的任务只会得到另一任务处理失败的工作簿"},
    {"zh", "usage",
     "用法: zarvane [--once | --check] [--folder 目录] [--lang en|zh]\n"
     "      zarvane --install-service | --uninstall-service   (Windows)\n"
     "      zarvane --help | --version\n"
     "\n"
     "不带选项时, zarvane 读取当前目录中的 tasks.txt (首次启动时在此写入示例),\n"
     "将各任务监控目录中的工作簿加密至其目标输出目录, 并一直运行直到被停止\n"
     "(Ctrl+C、终止信号或关闭其窗口); 停止前先完成手头的工作簿。\n"
     "\n"
     "  --once               对每个任务执行一轮后退出: 全部工作簿已加密 (或没有\n"
     "                       工作簿) 时返回 0, 有失败时返回 1, 没有可用任务时返回 2\n"
     "  --check              检查 tasks.txt 中的每个任务 (目录、密码长度、加密方式),\n"
     "                       不做任何更改; 全部任务可用时返回 0, 否则返回 1\n"
     "  --folder 目录        在该目录而非当前目录中工作\n"
     "  --lang en|zh         使用英文或中文的提示、日志和示例任务文件\n"
     "                       (不指定时: LANG 含 \"zh\" 则为中文)\n"
     "  --install-service    Windows: 注册开机启动的服务 \"zarvane\", 在当前目录或\n"
     "                       --folder 指定的目录中以 --lang 的语言运行 (需要管理员权限)\n"
     "  --uninstall-service  Windows: 停止并删除服务 \"zarvane\"\n"
     "  --service            Windows: 服务管理器启动该服务时使用\n"
     "  --help               显示本说明并退出\n"
     "  --version            显示版本并退出\n"},
    {"zh", "unknown-option", "%s: 无法识别的选项: %v"},
    {"zh", "missing-folder", "%s: --folder 之后需要一个目录"},
    {"zh", "bad-lang", "%s: --lang 之后需要 en 或 zh"},
    {"zh", "conflict", "%s: %v 不能与 %v 同时使用"},
    {"zh", "already-running", "此目录中已有另一个 zarvane 在运行"},
    {"zh", "lock-failed", "%s: %v: 无法阻止第二个 zarvane 在此目录中运行"},
    {"zh", "no-task", "%s: %s 中没有可用的任务"},
    {"zh", "check-task", "第 %s 行: 任务 %s: %s"},
    {"zh", "check-usable", "可用"},
    {"zh", "check-unusable", "不可用"},
    {"zh", "check-source-ok", "  监控目录 %s: 可读取, 待处理工作簿 %s 个"},
    {"zh", "check-source-bad", "  监控目录 %s: 无法读取: %v"},
    {"zh", "check-source-shared",
     "  监控目录 %s: 与第 %s 行 (任务 %s) 的监控目录相同: 本任务只会得到该任务处理失败的工作簿"},
    {"zh", "check-source-rename", "  警告: 无法为监控目录中的文件改名 (%v): 每个工作簿加密后都会报告失败并保留原名"},
    {"zh", "check-name-long", "  警告: 待处理工作簿 %s: 改名后的名称 %s 超出文件系统允许的长度"},
    {"zh", "check-dest-ok", "  目标输出目录 %s: 存在且可写入"},
    {"zh", "check-dest-new", "  目标输出目录 %s: 尚不存在, 将被创建 (%s 可写入)"},
    {"zh", "check-dest-bad", "  目标输出目录 %s: 不可用: %v"},
    {"zh", "check-not-folder", "%s 不是目录"},
    {"zh", "check-same-folder", "与监控目录相同"},
    {"zh", "check-no-folder", "未指定目录"},
    {"zh", "check-password", "  访问密码: %s 个字符 (UTF-16 码元; 允许 1 至 255 个)"},
    {"zh", "check-password-long", "  访问密码: %s 个字符 (UTF-16 码元): 超过允许的 255 个"},
    {"zh", "check-password-none", "  访问密码: 无; 输出文件不设密码"},
    {"zh", "check-encryption", "  加密方式: %s"},
    {"zh", "check-enc-none", "无"},
    {"zh", "check-enc-standard", "标准加密 (Standard Encryption: AES-128, SHA-1)"},
    {"zh", "check-enc-agile", "敏捷加密 (Agile Encryption: AES-256, SHA-512)"},
    {"zh", "check-line", "第 %s 行: 未使用: %s"},
    {"zh", "check-summary", "%s: 可用任务 %s 个, 共 %s 个; 未使用的行 %s 行"},
    {"zh", "check-file-open",
     "警告: %s 以明文保存各任务的密码, 而本机的其他用户可以读取它: 请只允许其所有者和管理员读取"},
    {"zh", "check-no-file", "%s: 未找到, 无可检查的内容 (不带 --check 启动时会写入示例)"},
    {"zh", "service-description", "为 %s 中各任务的工作簿自动加密"},
    {"zh", "service-installed", "已安装服务 %s: 开机即启动, 在 %s 中运行; 立即启动请运行: net start %s"},
    {"zh", "service-removed", "已删除服务 %s"},
    {"zh", "service-system-folder",
     "%s: 当前目录是系统目录 %s; 请指定存放 tasks.txt 的目录, 例如: zarvane.exe --install-service --folder "
     "\"D:\\Finance\""},
    {"zh", "service-exists", "%s: 服务 %s 已安装; 请先用 --uninstall-service 删除"},
    {"zh", "service-missing", "%s: 未安装服务 %s"},
    {"zh", "service-admin", "%s: %v 需要管理员权限: 请以\"以管理员身份运行\"打开命令行后重试"},
    {"zh", "service-unsupported",
     "%s: %v: Windows 服务仅存在于 Windows; 在 Linux 上由 systemd 单元 zarvane.service 将 zarvane 作为服务运行"},
    {"zh", "service-not-manager",
     "%s: --service 供服务管理器启动 zarvane 时使用; 要在此命令行中运行, 请不带 --service 启动"},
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
