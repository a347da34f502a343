#!/usr/bin/python3
"""Runs the cross-built program under wine the way a user starts it:

  - flags: --version, --help in English and Chinese, and an argument not
    understood (Chinese, so that it shows the command line is read as UTF-16):
    the texts, the exit codes, and nothing written into the folder;
  - first start in English and in Chinese (LANG=zh_CN.UTF-8, or --lang zh with
    an English LANG), output redirected
    to a file: the banner, the status line, the example task file, as UTF-8
    bytes without "\\r\\n", and the example's source folder ./input;
  - the same in Chinese with a console (a pseudo-terminal) as standard output;
  - locking: a workbook and a legacy workbook with Chinese names, in folders
    with Chinese and emoji names, are locked, checked by independent readers
    (msoffcrypto-tool, openpyxl), and their sources renamed;
  - an Agile task: a workbook locked with Agile Encryption (EncryptionInfo
    4.4), which msoffcrypto-tool decrypts with its integrity check on and
    refuses under a wrong password;
  - workbooks the spreadsheet program encrypted itself, with --once: the one
    saved with a password to modify only and those of a task's own password
    (Standard and Agile) are locked anew and checked against their sources by
    msoffcrypto-tool and openpyxl; one of another password fails with that
    message, logged once, and stays;
  - a workbook dropped twice: both originals are kept (Budget.xlsx.processed,
    Budget.xlsx.2.processed) and the output is the newer one;
  - long paths: source and destination folders whose full paths pass 260
    characters;
  - a large workbook (mapped, not read, by the Windows build) locked whole;
  - --once: a workbook saved just before locked in one cycle, exit code 0;
    a damaged one gives 1, no task file 2; "stopped" ends the log;
  - a second program in the folder of a running one exits with code 1 and
    says why; the first goes on;
  - a source that cannot be renamed (a name too long for the file system with
    ".processed"): locked once, its output kept, the failure said once over
    several cycles; --once exits with 1;
  - a task whose source folder is missing: --once names it on standard error
    and exits with 1; a running program says it once (standard error and log)
    and once more when the folder appears;
  - owner files (~$Budget.xlsx) beside a workbook: passed over by --check and
    --once; a damaged workbook is said once over several cycles;
  - the service: installed with --install-service --lang zh (the command line
    and the event source read back from the registry), started with wine's
    `net start`, locking a workbook, stopped with `net stop` ("已停止", stopped, in its
    log), removed with --uninstall-service, its event source too;
  - --install-service in System32 without --folder: refused;
  - the Windows Installer package (ZARVANE_MSI, else built from the exe by
    scripts/make-msi.sh): installed quietly into a working folder of the
    test's, in Chinese, over a service registered by hand; installed again;
    upgraded; removed with the working folder kept; installed with the
    defaults and removed.

Usage: windows-e2e.py <zarvane.exe> <version>
                      [flags|first-start|console|lock|agile|encrypted|twice|long-paths|large|once|second|
                       unrenamed|folders|owner-files|service|system-folder|msi]...
Expects the wine environment of scripts/windows-test.sh (WINEPREFIX, a running
wineserver). Prints one line per run and exits non-zero if any failed.
"""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time

PASSWORD = "Kite847"
OFFICE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "crypt", "office")
PATIENCE = 120  # seconds; the program looks at its folders every 5 s


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def stop(child):
    child.terminate()
    try:
        child.wait(15)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


def run_until(exe, folder, lang, done, arguments=()):
    """Starts the program in folder (with arguments), waits until done(output)
    holds, stops it, and returns what it printed."""
    # wine turns Windows file names into host names in the host locale's
    # character set: LANG alone (zh_CN.UTF-8, not installed here) would leave it
    # ASCII. LC_ALL decides for wine; the program itself reads LANG.
    env = dict(os.environ, LANG=lang, LC_ALL="C.UTF-8")
    log = tempfile.TemporaryFile()

    def start():
        return subprocess.Popen(["wine", exe, *arguments], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=subprocess.STDOUT)

    child = start()
    starts = 1
    deadline = time.monotonic() + PATIENCE
    output = b""
    try:
        while time.monotonic() < deadline:
            log.seek(0)
            output = log.read()
            if done(output):
                break
            if child.poll() is not None:
                # wine now and then fails to start a program at all: it exits
                # with an error code before the program prints a thing
                # (cmake/wine-run.sh does the same for the test programs).
                if not output and child.returncode != 0 and starts < 3:
                    print(f"  wine did not start the program (code {child.returncode}); starting it again")
                    child = start()
                    starts += 1
                    continue
                raise Failure(f"the program ended (code {child.returncode}): {output!r}")
            time.sleep(0.25)
        else:
            raise Failure(f"gave up after {PATIENCE} s; output: {output[-600:]!r}")
        check(child.poll() is None, "the program did not keep running")
    finally:
        stop(child)
    return output


def flags(exe, version, work):
    usage = {"en": "Usage: zarvane [--once | --check] [--folder FOLDER] [--lang en|zh]\n",
             "zh": "用法: zarvane [--once | --check] [--folder 目录] [--lang en|zh]\n"}
    cases = [
        # arguments, LANG, exit code, standard output, standard error: each
        # output whole when it ends with a line feed, else its beginning
        (["--version"], "zh_CN.UTF-8", 0, f"zarvane {version}\n", ""),
        (["--help"], "en_US.UTF-8", 0, usage["en"][:-1], ""),
        (["--help"], "zh_CN.UTF-8", 0, usage["zh"][:-1], ""),
        (["--bogus", "--version"], "en_US.UTF-8", 2, "", "zarvane: unknown option: --bogus\n\n" + usage["en"][:-1]),
        (["--未知 ✓"], "zh_CN.UTF-8", 2, "", "zarvane: 无法识别的选项: --未知 ✓\n\n" + usage["zh"][:-1]),
        # Windows sets no LANG: --lang chooses, over LANG too.
        (["--lang", "zh", "--help"], "en_US.UTF-8", 0, usage["zh"][:-1], ""),
        (["--lang", "fr"], "en_US.UTF-8", 2, "", "zarvane: --lang needs en or zh after it\n\n" + usage["en"][:-1]),
    ]
    for arguments, lang, code, output, errors in cases:
        folder = os.path.join(work, "flags")
        os.makedirs(folder)
        env = dict(os.environ, LANG=lang, LC_ALL="C.UTF-8")
        for _ in range(3):
            # wine now and then fails to start a program at all (see run_until).
            ended = subprocess.run(["wine", exe, *arguments], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=PATIENCE)
            if ended.stdout or ended.stderr or ended.returncode == code:
                break
        shown = f"{arguments} LANG={lang}: code {ended.returncode}, {ended.stdout[:300]!r}, {ended.stderr[:300]!r}"
        check(ended.returncode == code, "exit code: " + shown)
        for got, expected in ((ended.stdout, output), (ended.stderr, errors)):
            expected = expected.encode()
            whole = not expected or expected.endswith(b"\n")
            check(got == expected if whole else got.startswith(expected) and got.endswith(b"\n"), shown)
        check(not os.listdir(folder), f"{arguments}: wrote {os.listdir(folder)}")
        os.rmdir(folder)
        print(f"  {' '.join(arguments)} (LANG={lang}): exit code {code}, texts as expected")


def first_start(exe, version, work):
    english = (f"zarvane v{version} | Universal Excel Auto-Lock (XLS/XLSX) | ",
               "Monitoring (Auto-converting .xls to encrypted .xlsx) ...",
               "# Name | SrcDir | DestDir | Password\nFin_Universal | ./input | ./output | Kite847\n")
    chinese = (f"zarvane v{version} | Excel 全格式(含.xls)自动化加锁 | ",
               "同步监控中 (自动转换 .xls 为加密 .xlsx) ...",
               "# 任务名 | 监控目录 | 目标输出目录 | 访问密码\n财务全格式备份 | ./input | ./output | Kite847\n")
    cases = [("en_US.UTF-8", (), english), ("zh_CN.UTF-8", (), chinese), ("en_US.UTF-8", ("--lang", "zh"), chinese)]
    for lang, arguments, (banner, idle, example) in cases:
        lang_shown = " ".join(arguments) or lang
        folder = os.path.join(work, "first-start-" + lang_shown.replace(" ", ""))
        os.makedirs(folder)
        output = run_until(exe, folder, lang, lambda out: idle.encode() in out, arguments)
        check(output.startswith(banner.encode()), f"{lang_shown}: banner missing: {output[:200]!r}")
        check(output.index(b"\n") > len(banner), f"{lang_shown}: the banner is not one line: {output[:200]!r}")
        check(b"\r\n" not in output, f"{lang_shown}: redirected output holds \\r\\n: {output[:200]!r}")
        with open(os.path.join(folder, "tasks.txt"), "rb") as f:
            written = f.read()
        check(written == example.encode(), f"{lang_shown}: example task file differs: {written!r}")
        check(os.path.isdir(os.path.join(folder, "output")), f"{lang_shown}: ./output not created")
        check(os.path.isdir(os.path.join(folder, "input")), f"{lang_shown}: ./input not created")
        print(f"  {lang_shown}: banner, status line and example task file as expected")


def console(exe, version, work):
    """Standard output a console (wine's, on a pseudo-terminal): the program
    writes UTF-16 to it, which wine shows in the terminal as UTF-8."""
    import pty
    import select

    folder = os.path.join(work, "console")
    os.makedirs(folder)
    banner = f"zarvane v{version} | Excel 全格式(含.xls)自动化加锁 | ".encode()
    idle = "[Status] 同步监控中 (自动转换 .xls 为加密 .xlsx) ...".encode()
    master, slave = pty.openpty()
    env = dict(os.environ, LANG="zh_CN.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    child = subprocess.Popen(["wine", exe], cwd=folder, env=env, stdin=slave, stdout=slave, stderr=slave,
                             start_new_session=True)
    os.close(slave)
    shown = b""
    try:
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline and not (banner in shown and idle in shown):
            ready, _, _ = select.select([master], [], [], 0.25)
            if ready:
                try:
                    shown += os.read(master, 65536)
                except OSError:
                    break
        check(banner in shown and idle in shown, f"console shows: {shown[:600]!r}")
        check(child.poll() is None, "the program did not keep running")
    finally:
        stop(child)
        os.close(master)
    print("  console: Chinese banner and status line shown")


def decrypted(path, password=PASSWORD, integrity=False):
    """The package inside a locked output, decrypted by msoffcrypto-tool (with
    its integrity check: for Agile Encryption)."""
    import msoffcrypto

    with open(path, "rb") as f:
        office = msoffcrypto.OfficeFile(f)
        check(office.is_encrypted(), f"{path} is not encrypted")
        office.load_key(password=password, verify_password=integrity)
        plain = io.BytesIO()
        if integrity:
            office.decrypt(plain, verify_integrity=True)
        else:
            office.decrypt(plain)
    plain.seek(0)
    return plain


def locked_sheet(path):
    """The first sheet of a locked output, read by openpyxl."""
    import openpyxl

    return openpyxl.load_workbook(decrypted(path)).worksheets[0]


def lock(exe, version, work):
    import openpyxl
    import xlwt

    folder = os.path.join(work, "lock")
    source = os.path.join(folder, "收件箱 📥")
    dest = os.path.join(folder, "已加密 🔒")
    os.makedirs(source)
    with open(os.path.join(folder, "tasks.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write("# 任务名 | 监控目录 | 目标输出目录 | 访问密码\n")
        f.write(f"财务 | ./收件箱 📥 | ./已加密 🔒 | {PASSWORD}\n")

    book = openpyxl.Workbook()
    book.active["A1"] = "季度预算 😀"
    book.active["B1"] = 42
    book.save(os.path.join(source, "预算 2026 ✓.xlsx"))
    legacy = xlwt.Workbook()
    sheet = legacy.add_sheet("客户")
    sheet.write(0, 0, "客户名称")
    sheet.write(0, 1, "张三")
    legacy.save(os.path.join(source, "旧账本.xls"))

    expected = {"预算 2026 ✓.xlsx": "预算 2026 ✓.xlsx", "旧账本.xls": "旧账本.xlsx"}

    # The status line shows the last file handled: the .xlsx, whose name sorts
    # after the .xls's.
    def finished(output):
        return "成功 [预算 2026 ✓.xlsx]".encode() in output and all(
            os.path.exists(os.path.join(dest, out)) and os.path.exists(os.path.join(source, src + ".processed"))
            for src, out in expected.items())

    run_until(exe, folder, "zh_CN.UTF-8", finished)
    for src, out in expected.items():
        check(not os.path.exists(os.path.join(source, src)), f"{src} was not renamed")
        cells = locked_sheet(os.path.join(dest, out))
        if src.endswith(".xls"):
            check(cells["A1"].value == "客户名称" and cells["B1"].value == "张三",
                  f"{out}: cells {cells['A1'].value!r}, {cells['B1'].value!r}")
        else:
            check(cells["A1"].value == "季度预算 😀" and cells["B1"].value == 42,
                  f"{out}: cells {cells['A1'].value!r}, {cells['B1'].value!r}")
    print("  lock: 预算 2026 ✓.xlsx and 旧账本.xls locked from 收件箱 📥 into 已加密 🔒, sources renamed")


def save_workbook(path, text):
    import openpyxl

    book = openpyxl.Workbook()
    book.active["A1"] = text
    book.save(path)
    with open(path, "rb") as f:
        return f.read()


def write_tasks(folder, source, dest, encryption=""):
    with open(os.path.join(folder, "tasks.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.write(f"Office | {source} | {dest} | {PASSWORD}{encryption}\n")


def task_folder(work, name, encryption="", tasks=True):
    """A folder of its own with an empty ./in and, unless told not to, a task ./in -> ./out."""
    folder = os.path.join(work, name)
    source, dest = os.path.join(folder, "in"), os.path.join(folder, "out")
    os.makedirs(source)
    if tasks:
        write_tasks(folder, "./in", "./out", encryption)
    return folder, source, dest


def agile(exe, version, work):
    import msoffcrypto.exceptions
    import olefile
    import openpyxl

    folder, source, dest = task_folder(work, "agile", " | Agile")
    book = os.path.join(source, "Budget.xlsx")
    save_workbook(book, "agile")
    run_until(exe, folder, "en_US.UTF-8", lambda output: os.path.exists(book + ".processed"))
    output = os.path.join(dest, "Budget.xlsx")
    with olefile.OleFileIO(output) as ole:
        version_bytes = ole.openstream("EncryptionInfo").read()[:4]
    check(version_bytes == bytes.fromhex("04000400"), f"EncryptionInfo version {version_bytes.hex()}, not Agile's 4.4")
    sheet = openpyxl.load_workbook(decrypted(output, integrity=True)).worksheets[0]
    check(sheet["A1"].value == "agile", f"A1 is {sheet['A1'].value!r}")
    try:
        decrypted(output, password="Kite848", integrity=True)
        check(False, "a wrong password was accepted")
    except (msoffcrypto.exceptions.InvalidKeyError, msoffcrypto.exceptions.DecryptionError):
        pass
    print("  agile: Budget.xlsx locked with Agile Encryption, its integrity checked, a wrong password refused")


def encrypted(exe, version, work):
    import openpyxl

    folder = os.path.join(work, "encrypted")
    # task, source folder, password, encryption, file, the file's own password
    tasks = [("Office", "in", PASSWORD, "", "protect.xlsx", "VelvetSweatshop"),
             ("Office", "in", PASSWORD, "", "protected_passtika.xlsx", None),
             ("Tika", "tika-in", "tika", " | agile", "protected_passtika.xlsx", "tika"),
             ("Mixed", "mixed-in", "Test001!!", "", "60320-protected.xlsx", "Test001!!")]
    lines = {}
    for task, source, password, encryption, name, _ in tasks:
        os.makedirs(os.path.join(folder, source), exist_ok=True)
        shutil.copyfile(os.path.join(OFFICE, name), os.path.join(folder, source, name))
        lines[task] = f"{task} | ./{source} | ./{source[:-2]}out | {password}{encryption}\n"
    with open(os.path.join(folder, "tasks.txt"), "w", encoding="utf-8", newline="\n") as f:
        f.writelines(lines.values())
    ended = wine_run(exe, ["--once"], folder)
    check(ended.returncode == 1, f"exit code {ended.returncode}: {ended.stdout[-600:]!r}")
    reason = "reason: the workbook is already protected with another password"
    failures = [event for event in log_events(folder) if event.endswith(reason)]
    check(len(failures) == 1 and failures[0].startswith("failed | task: Office | source: in\\protected_passtika.xlsx"),
          f"log: {failures!r}")
    for task, source, password, encryption, name, own in tasks:
        path = os.path.join(folder, source, name)
        if own is None:
            check(os.path.exists(path) and not os.path.exists(path + ".processed"), f"{name}: renamed")
            continue
        check(os.path.exists(path + ".processed"), f"{task}: {name} not renamed")
        output = os.path.join(folder, source[:-2] + "out", name)
        ours = openpyxl.load_workbook(decrypted(output, password, integrity=bool(encryption)))
        theirs = openpyxl.load_workbook(decrypted(os.path.join(OFFICE, name), own))
        cells = lambda book: [[[cell.value for cell in row] for row in sheet.iter_rows()] for sheet in book]
        check(ours.sheetnames == theirs.sheetnames and cells(ours) == cells(theirs), f"{task}: {name} differs")
    print("  encrypted: protect.xlsx (modify only), protected_passtika.xlsx (tika, Agile output) and "
          "60320-protected.xlsx locked anew; protected_passtika.xlsx under another password failed once and stayed")


def twice(exe, version, work):
    folder, source, dest = task_folder(work, "twice")
    book = os.path.join(source, "Budget.xlsx")
    first = save_workbook(book, "first")
    second = b""

    # Once the first is locked and renamed, the newer one arrives whole: saved
    # beside the folder, then moved in.
    def finished(output):
        nonlocal second
        if not second and os.path.exists(book + ".processed"):
            second = save_workbook(os.path.join(folder, "Budget.xlsx"), "second")
            os.rename(os.path.join(folder, "Budget.xlsx"), book)
        return bool(second) and os.path.exists(book + ".2.processed")

    run_until(exe, folder, "en_US.UTF-8", finished)
    with open(book + ".processed", "rb") as f:
        check(f.read() == first, "Budget.xlsx.processed is not the first workbook")
    with open(book + ".2.processed", "rb") as f:
        check(f.read() == second, "Budget.xlsx.2.processed is not the second workbook")
    check(sorted(os.listdir(source)) == ["Budget.xlsx.2.processed", "Budget.xlsx.processed"],
          f"source folder: {sorted(os.listdir(source))}")
    check(os.listdir(dest) == ["Budget.xlsx"], f"destination folder: {os.listdir(dest)}")
    check(locked_sheet(os.path.join(dest, "Budget.xlsx"))["A1"].value == "second",
          "the output is not the newer workbook")
    print("  twice: Budget.xlsx.processed and Budget.xlsx.2.processed kept, the output is the newer one")


def long_paths(exe, version, work):
    """The output path stays within its 207-unit limit as the task names it
    (relative), while the full paths pass MAX_PATH (260)."""
    folder = os.path.join(work, "long-paths-" + "w" * 60)
    source = "./" + "/".join(f"{i}-" + "源" * 20 + "s" * 40 for i in range(5))
    dest = "./" + "/".join(f"{i}-" + "目" * 20 + "d" * 40 for i in range(3))
    os.makedirs(os.path.join(folder, source))
    write_tasks(folder, source, dest)
    book = os.path.join(folder, source, "预算.xlsx")
    save_workbook(book, "long")
    output = os.path.join(folder, dest, "预算.xlsx")
    windows_length = len("Z:" + os.path.abspath(output))
    check(windows_length > 260 and len(os.path.normpath(dest + "/预算.xlsx")) <= 207,
          f"paths of {windows_length} and {len(dest)} characters do not test what they should")

    run_until(exe, folder, "en_US.UTF-8",
              lambda out: os.path.exists(book + ".processed") and os.path.exists(output))
    check(not os.path.exists(book), "the source was not renamed")
    check(locked_sheet(output)["A1"].value == "long", "the output does not hold the workbook")
    print(f"  long-paths: locked from a source path of {len('Z:' + os.path.abspath(book))} characters "
          f"into an output path of {windows_length}")


def large(exe, version, work):
    """A workbook large enough to be mapped instead of read (9 MiB of stored,
    incompressible data beside its sheet) is locked whole."""
    import zipfile

    folder, source, dest = task_folder(work, "large")
    book = os.path.join(source, "Large.xlsx")
    save_workbook(book, "large")
    noise = os.urandom(9 * 1024 * 1024)
    with zipfile.ZipFile(book, "a", compression=zipfile.ZIP_STORED) as archive:
        archive.writestr("xl/media/noise.bin", noise)
    output = os.path.join(dest, "Large.xlsx")

    run_until(exe, folder, "en_US.UTF-8",
              lambda out: os.path.exists(book + ".processed") and os.path.exists(output))
    check(locked_sheet(output)["A1"].value == "large", "the output does not hold the workbook")
    with zipfile.ZipFile(decrypted(output)) as archive:
        check(archive.testzip() is None, "a damaged entry in the output")
        check(archive.read("xl/media/noise.bin") == noise, "the large part was not kept as it was")
    print(f"  large: a workbook of {os.path.getsize(book + '.processed') / 2**20:.1f} MiB locked whole")


def wine_run(exe, arguments, folder, lang="en_US.UTF-8"):
    """Runs the program (or a wine tool when exe is None) to its end."""
    env = dict(os.environ, LANG=lang, LC_ALL="C.UTF-8")
    command = ["wine", *arguments] if exe is None else ["wine", exe, *arguments]
    for _ in range(3):
        # wine now and then fails to start a program at all (see run_until).
        ended = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=PATIENCE)
        if ended.stdout or ended.stderr or ended.returncode in (0, 1, 2):
            break
    return ended


def log_events(folder):
    with open(os.path.join(folder, "zarvane.log"), encoding="utf-8") as f:
        return [line.split(" | ", 1)[1] for line in f.read().splitlines()]


def once(exe, version, work):
    good, bad = "Budget.xlsx", "Broken.xlsx"
    cases = [("locked", [good], 0), ("damaged", [good, bad], 1), ("no task file", [], 2)]
    for name, books, code in cases:
        folder, source, dest = task_folder(work, "once-" + name.replace(" ", "-"), tasks=bool(books))
        for book in books:
            if book == good:
                save_workbook(os.path.join(source, book), "once")  # just now: waited for, not skipped
            else:
                with open(os.path.join(source, book), "wb") as f:
                    f.write(b"not a workbook")
        ended = wine_run(exe, ["--once"], folder)
        shown = f"{name}: code {ended.returncode}, {ended.stdout[-300:]!r}, {ended.stderr[-300:]!r}"
        check(ended.returncode == code, "exit code: " + shown)
        if good in books:
            check(os.path.exists(os.path.join(source, good + ".processed")), f"{name}: {good} not renamed")
            check(locked_sheet(os.path.join(dest, good))["A1"].value == "once", f"{name}: output differs")
        check(log_events(folder)[-1] == "stopped", f"{name}: log {log_events(folder)!r}")
        check(not os.path.exists(os.path.join(folder, "tasks.txt")) or books, f"{name}: wrote an example")
        print(f"  once ({name}): exit code {code}")


def second(exe, version, work):
    folder = os.path.join(work, "second")
    os.makedirs(folder)
    idle = "[Status] Monitoring".encode()
    answers = []

    def finished(output):
        if idle in output and not answers:
            answers.append(wine_run(exe, [], folder))
        return bool(answers)

    run_until(exe, folder, "en_US.UTF-8", finished)
    ended = answers[0]
    shown = f"code {ended.returncode}, {ended.stdout[:300]!r}, {ended.stderr[:300]!r}"
    check(ended.returncode == 1 and ended.stdout == b"", shown)
    check(ended.stderr == b"zarvane: another zarvane is already running in this folder\n", shown)
    # The first one's start alone (ended from outside, it logs no stop).
    events = log_events(folder)
    check(len(events) == 1 and events[0].startswith("started zarvane"), f"log: {events!r}")
    print("  second: turned away with exit code 1 while the first ran on")


def after_first(text, seconds, then=None):
    """A done() for run_until: true once `text` has been printed and `seconds`
    have passed since; `then` is called once, when it is first printed."""
    seen = []

    def done(output):
        if text in output and not seen:
            seen.append(time.monotonic())
            if then:
                then()
        return bool(seen) and time.monotonic() - seen[0] > seconds

    return done


CYCLES = 11  # seconds: two more cycles of the program


def unrenamed(exe, version, work):
    """A source whose ".processed" name the file system refuses. Under wine the
    names live on the host's file system, which takes 255 bytes: 82 Chinese
    characters and ".xlsx" are 251, with ".processed" 261. The rename fails in
    the Windows build's own code, as a rename refused on NTFS would."""
    folder, source, dest = task_folder(work, "unrenamed")
    name = "预" * 82 + ".xlsx"
    book, output = os.path.join(source, name), os.path.join(dest, name)
    save_workbook(book, "unrenamed")
    failure = f"[Status] Failed [{name}]: locked to ".encode()
    written = []
    printed = run_until(exe, folder, "en_US.UTF-8",
                        after_first(failure, CYCLES, lambda: written.append(os.stat(output).st_mtime_ns)))
    check(printed.count(failure) == 1, f"the failure was printed {printed.count(failure)} times: {printed[-600:]!r}")
    check(b", but the source could not be renamed: rename " in printed, f"no reason: {printed[-600:]!r}")
    check(os.path.exists(book), "the source is gone")
    check(os.stat(output).st_mtime_ns == written[0], "the output was written again")
    check(locked_sheet(output)["A1"].value == "unrenamed", "the output does not hold the workbook")
    failed = [event for event in log_events(folder) if event.startswith("failed | task: Office | ")]
    check(len(failed) == 1, f"log: {log_events(folder)!r}")
    ended = wine_run(exe, ["--once"], folder)
    check(ended.returncode == 1, f"--once: code {ended.returncode}, {ended.stdout[-300:]!r}")
    print("  unrenamed: locked once, output kept, the failure said once; --once exit code 1")


def folders(exe, version, work):
    folder, source, dest = task_folder(work, "folders")
    with open(os.path.join(folder, "tasks.txt"), "a", encoding="utf-8", newline="\n") as f:
        f.write(f"Gone | ./gone | ./out2 | {PASSWORD}\n")
    unreadable = b"task Gone: the source folder ./gone cannot be read: open ./gone: "
    ended = wine_run(exe, ["--once"], folder)
    shown = f"--once: code {ended.returncode}, {ended.stderr[-300:]!r}"
    check(ended.returncode == 1, shown)
    check(ended.stderr.startswith(unreadable) and ended.stderr.count(b"\n") == 1, shown)

    # Running with its output in a file, as a service's journal: said once, and
    # once more when the folder appears.
    readable = b"task Gone: the source folder ./gone can be read again"
    said_at = []

    def done(output):
        if unreadable in output and not said_at:
            said_at.append(time.monotonic())
        if said_at and time.monotonic() - said_at[0] > CYCLES / 2 and not os.path.exists(os.path.join(folder, "gone")):
            os.makedirs(os.path.join(folder, "gone"))  # after another cycle that said nothing
        return readable in output

    printed = run_until(exe, folder, "en_US.UTF-8", done)
    check(printed.count(unreadable) == 1 and printed.count(readable) == 1, f"output: {printed[-600:]!r}")
    events = log_events(folder)
    started = max(i for i, event in enumerate(events) if event.startswith("started"))
    said = [event for event in events[started:] if event.startswith("task Gone: ")]
    check(len(said) == 2 and said[1] == readable.decode(), f"log: {events!r}")
    print("  folders: a missing source folder named by --once (exit code 1), said once and once back when running")


def owner_files(exe, version, work):
    folder, source, dest = task_folder(work, "owner-files")
    save_workbook(os.path.join(source, "Budget.xlsx"), "owned")
    owner = bytes([5]) + b"Alice" + b" " * 159
    with open(os.path.join(source, "~$Budget.xlsx"), "wb") as f:
        f.write(owner)
    checked = wine_run(exe, ["--check"], folder)
    check(checked.returncode == 0 and b"readable, 1 workbooks waiting" in checked.stdout,
          f"--check: code {checked.returncode}, {checked.stdout[-400:]!r}")
    ended = wine_run(exe, ["--once"], folder)
    check(ended.returncode == 0, f"--once: code {ended.returncode}, {ended.stdout[-300:]!r}")
    check(sorted(os.listdir(source)) == ["Budget.xlsx.processed", "~$Budget.xlsx"], f"source: {os.listdir(source)}")
    check(os.listdir(dest) == ["Budget.xlsx"], f"destination: {os.listdir(dest)}")

    # A damaged workbook: said once however many cycles show it again.
    with open(os.path.join(source, "Broken.xlsx"), "wb") as f:
        f.write(b"not a workbook")
    failure = b"[Status] Failed [Broken.xlsx]: zip: not a valid zip file\n"
    printed = run_until(exe, folder, "en_US.UTF-8", after_first(failure, CYCLES))
    check(printed.count(failure) == 1 and printed.count(b"[Status] Processing [Broken.xlsx]") == 1,
          f"output: {printed[-600:]!r}")
    print("  owner-files: ~$Budget.xlsx passed over by --check and --once; a damaged workbook said once")


def registry(key, work):
    """The values of one registry key ({name: (type, value)}, as
    exported_registry reads them), or None when the key is not there."""
    keys = exported_registry(key, work)
    return None if keys is None else next(iter(keys.values()), {})


SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\zarvane"
EVENT_SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\zarvane"


def service(exe, version, work):
    folder, source, dest = task_folder(work, "service")
    installed = wine_run(exe, ["--install-service", "--lang", "zh"], folder)
    check(installed.returncode == 0, f"install: {installed.returncode} {installed.stdout!r} {installed.stderr!r}")
    try:
        # The command line keeps --lang; the event source names this program
        # as the holder of its texts. (wine keeps no failure actions: its
        # service manager takes them and stores nothing to read back.)
        command = (registry(SERVICE_KEY, work) or {}).get("ImagePath", ("", ""))[1]
        check(command.endswith(' --lang zh') and " --service --folder " in command, f"ImagePath: {command!r}")
        source_values = registry(EVENT_SOURCE_KEY, work) or {}
        check(source_values.get("TypesSupported") == ("REG_DWORD", 7) and
              source_values.get("EventMessageFile", ("", ""))[0] == "REG_EXPAND_SZ" and
              source_values["EventMessageFile"][1].lower().endswith("zarvane.exe"), f"event source: {source_values!r}")
        again = wine_run(exe, ["--install-service"], folder)
        check(again.returncode == 1 and b"already installed" in again.stderr, f"second install: {again.stderr!r}")
        started = wine_run(None, ["net", "start", "zarvane"], folder)
        check(started.returncode == 0, f"net start: {started.returncode} {started.stdout!r} {started.stderr!r}")
        save_workbook(os.path.join(source, "Budget.xlsx"), "service")
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline and not os.path.exists(os.path.join(source, "Budget.xlsx.processed")):
            time.sleep(0.25)
        check(os.path.exists(os.path.join(source, "Budget.xlsx.processed")), "the service locked nothing")
        check(locked_sheet(os.path.join(dest, "Budget.xlsx"))["A1"].value == "service", "output differs")
        stopped = wine_run(None, ["net", "stop", "zarvane"], folder)
        check(stopped.returncode == 0, f"net stop: {stopped.returncode} {stopped.stdout!r} {stopped.stderr!r}")
        deadline = time.monotonic() + PATIENCE
        # In the language of its --lang.
        while time.monotonic() < deadline and log_events(folder)[-1] != "已停止":
            time.sleep(0.25)
        check(log_events(folder)[-1] == "已停止", f"log: {log_events(folder)!r}")
    finally:
        removed = wine_run(exe, ["--uninstall-service"], folder)
    check(removed.returncode == 0, f"uninstall: {removed.returncode} {removed.stdout!r} {removed.stderr!r}")
    query = wine_run(None, ["sc", "query", "zarvane"], folder)
    check(query.returncode != 0, f"sc query after removal: {query.stdout!r}")
    check(registry(EVENT_SOURCE_KEY, work) is None, "the event source outlived the service")
    print("  service: installed (--lang kept, event source registered), started, a workbook locked, stopped with "
          "\"已停止\" (stopped) logged, removed with its event source")


def system_folder(exe, version, work):
    """A console opened as administrator starts in System32: --install-service
    without --folder there is refused, and nothing is installed."""
    system32 = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
    refused = wine_run(exe, ["--install-service"], system32)
    check(refused.returncode == 1 and b"is the system folder" in refused.stderr and b"--folder" in refused.stderr,
          f"install in System32: {refused.returncode} {refused.stdout!r} {refused.stderr!r}")
    check(registry(SERVICE_KEY, work) is None, "a service was installed")
    print("  system folder: --install-service without --folder refused, nothing installed")


UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def unescaped(text):
    """A string of a .reg file as it is: \\\\ and \\" are its escapes."""
    return text.replace("\\\\", "\0").replace('\\"', '"').replace("\0", "\\")


def exported_registry(key, work):
    """The values under a registry key and its subkeys, exported by wine's `reg
    export` (UTF-16: `reg query` shows only the console's code page, which
    has no Chinese):
    {key: {name: (type, value)}}, or None when there is no such key. Types:
    REG_SZ and REG_EXPAND_SZ (str), REG_DWORD (int), REG_BINARY and the others
    (bytes)."""
    exported = os.path.join(work, "exported.reg")
    ended = wine_run(None, ["reg", "export", key, windows_path(exported), "/y"], None)
    if ended.returncode != 0:
        return None
    with open(exported, encoding="utf-16") as f:
        text = f.read().replace("\\\n  ", "")  # continued lines joined
    os.remove(exported)
    keys, current = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = keys.setdefault(line[1:-1], {})
            continue
        if current is None or not line.startswith(('"', "@")):
            continue
        if line.startswith("@"):
            name, data = "", line[2:]
        else:
            end = 1
            while line[end] != '"':
                end += 2 if line[end] == "\\" else 1
            name, data = unescaped(line[1:end]), line[end + 2:]
        if data.startswith('"'):
            current[name] = ("REG_SZ", unescaped(data[1:-1]))
        elif data.startswith("dword:"):
            current[name] = ("REG_DWORD", int(data[6:], 16))
        else:
            kind, _, hexes = data.partition(":")
            raw = bytes(int(part, 16) for part in hexes.split(",") if part)
            if kind == "hex(2)":
                current[name] = ("REG_EXPAND_SZ", raw.decode("utf-16-le").rstrip("\0"))
            else:
                current[name] = ("REG_BINARY" if kind == "hex" else kind, raw)
    return keys


def msiexec(arguments, log):
    """Runs wine's msiexec quietly with a verbose log; returns its exit code
    and, on a failure, the log's last lines."""
    ended = wine_run(None, ["msiexec", *arguments, "/qn", "/l*v", windows_path(log)], None)
    shown = ""
    if ended.returncode != 0 and os.path.exists(log):
        with open(log, "rb") as f:
            shown = f.read().decode("utf-8", "replace")[-1500:]
    return ended.returncode, shown


def service_state():
    ended = wine_run(None, ["sc", "query", "zarvane"], None)
    if ended.returncode != 0:
        return None
    for line in ended.stdout.decode("utf-8", "replace").splitlines():
        if line.strip().startswith("STATE"):
            return line.split(":", 1)[1].split()[-1]
    return "?"


def wait_for(what, condition):
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline and not condition():
        time.sleep(0.25)
    check(condition(), f"gave up waiting: {what}")


def make_msi(exe, version, path):
    """The package as scripts/make-msi.sh builds it for release."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-msi.sh")
    ended = subprocess.run([script, exe, version, path], capture_output=True, timeout=5 * PATIENCE)
    check(ended.returncode == 0, f"make-msi.sh {version}: {ended.stderr[-600:]!r}")


def msi(exe, version, work):
    """The Windows Installer package, as an administrator deploys it: ZARVANE_MSI
    names it (scripts/release-check.sh: dist's), else it is built from exe with
    scripts/make-msi.sh. Installed quietly into a working folder of the test's,
    in Chinese (LANGUAGE=zh), over a service registered by hand; installed
    again; upgraded by a package of a higher version; removed; and installed
    once more into the default working folder, in English."""
    package = os.environ.get("ZARVANE_MSI") or os.path.join(work, f"zarvane-{version}-x64.msi")
    if not os.environ.get("ZARVANE_MSI"):
        make_msi(exe, version, package)
    package = os.path.abspath(package)
    major, minor, patch = (int(part) for part in version.split("."))
    higher = f"{major}.{minor}.{patch + 1}"
    upgrade = os.path.join(work, f"zarvane-{higher}-x64.msi")
    make_msi(exe, higher, upgrade)

    folder = os.path.join(work, "msi", "财务 Finance Share")
    os.makedirs(folder)
    source, dest = os.path.join(folder, "input"), os.path.join(folder, "output")
    program_dir = os.path.join(os.environ["WINEPREFIX"], "drive_c", "Program Files", "zarvane")
    program = r"C:\Program Files\zarvane\zarvane.exe"
    logs = os.path.join(work, "msi")

    def installed_service(working_folder, lang):
        """The service's registration and state, checked against what
        --install-service registers for working_folder and lang."""
        values = registry(SERVICE_KEY, work) or {}
        image = values.get("ImagePath", ("", ""))[1]
        prefix, suffix = f'"{program}" --service --folder "', f'" --lang {lang}'
        check(image.startswith(prefix) and image.endswith(suffix), f"ImagePath {image!r}")
        given = image[len(prefix):-len(suffix)]
        given = given[4:] if given.startswith("\\\\?\\") else given  # the long-path form, as the program writes it
        check(given.lower().rstrip("\\") == working_folder.lower().rstrip("\\"),
              f"ImagePath {image!r}: not the folder {working_folder}")
        check(values.get("Start") == ("REG_DWORD", 2) and values.get("ObjectName", ("", ""))[1] == "LocalSystem",
              f"not started automatically as LocalSystem: {values!r}")
        # Restarts after 10 s, 30 s and 60 s, the count reset after a day:
        # SERVICE_FAILURE_ACTIONS as the service manager keeps it (reset period,
        # two string offsets, the count, an offset, then type and delay for
        # each action). wine's service manager keeps no such value.
        if "FailureActions" in values:
            data = values["FailureActions"][1]
            reset, count = int.from_bytes(data[0:4], "little"), int.from_bytes(data[12:16], "little")
            actions = [(int.from_bytes(data[at:at + 4], "little"), int.from_bytes(data[at + 4:at + 8], "little"))
                       for at in range(20, 20 + 8 * count, 8)]
            check(reset == 86400 and actions == [(1, 10000), (1, 30000), (1, 60000)],
                  f"failure actions: reset {reset}, {actions}")
        # The event source --install-service registers.
        source_values = registry(EVENT_SOURCE_KEY, work) or {}
        check(source_values != {}, f"no event source {EVENT_SOURCE_KEY}")
        check(source_values.get("EventMessageFile") == ("REG_EXPAND_SZ", program)
              and source_values.get("TypesSupported") == ("REG_DWORD", 7), f"event source: {source_values!r}")
        wait_for("the service running", lambda: service_state() == "RUNNING")
        return image

    def products():
        """The versions of zarvane the system lists as installed."""
        listed = exported_registry(UNINSTALL_KEY, work) or {}
        return sorted(values.get("DisplayVersion", ("", "?"))[1] for values in listed.values()
                      if values.get("DisplayName", ("", ""))[1] == "zarvane")

    def locks(name, text):
        book = os.path.join(source, name)
        save_workbook(book, text)
        wait_for(f"{name} locked", lambda: os.path.exists(book + ".processed") and os.path.exists(os.path.join(dest, name)))
        check(locked_sheet(os.path.join(dest, name))["A1"].value == text, f"{name}: the output differs")

    try:
        # A service registered by hand before, from elsewhere, gives way.
        by_hand = os.path.join(work, "msi", "by hand")
        os.makedirs(by_hand)
        registered = wine_run(exe, ["--install-service"], by_hand)
        check(registered.returncode == 0, f"--install-service by hand: {registered.returncode} {registered.stderr!r}")
        code, log = msiexec(["/i", windows_path(package), f"WORKFOLDER={windows_path(folder)}", "LANGUAGE=zh"],
                            os.path.join(logs, "install.log"))
        check(code == 0, f"msiexec /i: exit code {code}: {log}")
        check(sorted(os.listdir(program_dir)) == ["README.txt", "zarvane.exe"], f"installed: {os.listdir(program_dir)}")
        image = installed_service(windows_path(folder), "zh")
        remembered = registry(r"HKLM\Software\zarvane", work) or {}
        check(remembered.get("WorkFolder", ("", ""))[1].rstrip("\\") == windows_path(folder)
              and remembered.get("Language") == ("REG_SZ", "zh"), f"remembered: {remembered!r}")
        wait_for("tasks.txt written by the service", lambda: os.path.exists(os.path.join(folder, "tasks.txt")))
        with open(os.path.join(folder, "tasks.txt"), encoding="utf-8") as f:
            check(f.readline() == "# 任务名 | 监控目录 | 目标输出目录 | 访问密码\n", "the example task file is not Chinese")
        wait_for("the service's ./input", lambda: os.path.isdir(source))
        locks("Budget.xlsx", "msi")
        print(f"  installed over a service registered by hand, into {windows_path(folder)}: service registered "
              "and running, Budget.xlsx locked")

        code, log = msiexec(["/i", windows_path(package)], os.path.join(logs, "again.log"))
        check(code == 0, f"second msiexec /i: exit code {code}: {log}")
        check(installed_service(windows_path(folder), "zh") == image, "the second installation changed the service")
        listed = products()
        check(listed == [version], f"installed: {listed}")
        print("  installed again: no change")

        code, log = msiexec(["/i", windows_path(upgrade)], os.path.join(logs, "upgrade.log"))
        check(code == 0, f"msiexec /i {higher}: exit code {code}: {log}")
        check(installed_service(windows_path(folder), "zh") == image, "the upgrade moved the service")
        listed = products()
        check(listed == [higher], f"installed after the upgrade: {listed}")
        locks("Forecast.xlsx", "upgraded")
        print(f"  upgraded to {higher}: the same working folder and language, Forecast.xlsx locked")

        code, log = msiexec(["/x", windows_path(upgrade)], os.path.join(logs, "remove.log"))
        check(code == 0, f"msiexec /x: exit code {code}: {log}")
        check(service_state() is None, "the service is still there")
        check(exported_registry(EVENT_SOURCE_KEY, work) is None, "the event source is still there")
        check(not os.path.exists(program_dir), f"program files left in {program_dir}")
        listed = products()
        check(listed == [], f"still installed: {listed}")
        kept = sorted(os.listdir(folder))
        check({"tasks.txt", "zarvane.log", "input", "output"} <= set(kept), f"working folder after removal: {kept}")
        check(sorted(os.listdir(dest)) == ["Budget.xlsx", "Forecast.xlsx"], f"outputs: {os.listdir(dest)}")
        print(f"  removed: service, event source and program files gone; the working folder kept ({', '.join(kept)})")

        # Nothing remembered any more: the default working folder.
        default = os.path.join(os.environ["WINEPREFIX"], "drive_c", "ProgramData", "zarvane")
        code, log = msiexec(["/i", windows_path(package)], os.path.join(logs, "default.log"))
        check(code == 0, f"msiexec /i with the default folder: exit code {code}: {log}")
        installed_service(r"C:\ProgramData\zarvane", "en")
        wait_for("tasks.txt in %ProgramData%\\zarvane", lambda: os.path.exists(os.path.join(default, "tasks.txt")))
        with open(os.path.join(default, "tasks.txt"), encoding="utf-8") as f:
            check(f.readline() == "# Name | SrcDir | DestDir | Password\n", "the example task file is not English")
        code, log = msiexec(["/x", windows_path(package)], os.path.join(logs, "remove-default.log"))
        check(code == 0, f"msiexec /x: exit code {code}: {log}")
        check(service_state() is None and os.path.exists(os.path.join(default, "tasks.txt")),
              "the default working folder's installation not removed cleanly")
        print(r"  the default working folder C:\ProgramData\zarvane and language en: installed, running, removed, kept")
    finally:
        for installed in (upgrade, package):
            msiexec(["/x", windows_path(installed)], os.path.join(logs, "cleanup.log"))
        wine_run(None, ["sc", "delete", "zarvane"], None)


RUNS = {"flags": flags, "first-start": first_start, "console": console, "lock": lock, "agile": agile,
        "encrypted": encrypted, "twice": twice, "long-paths": long_paths, "large": large, "once": once,
        "second": second, "unrenamed": unrenamed, "folders": folders, "owner-files": owner_files,
        "service": service, "system-folder": system_folder, "msi": msi}


def main():
    exe, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    names = sys.argv[3:] or list(RUNS)
    work = tempfile.mkdtemp(prefix="zarvane-e2e-")
    failed = []
    try:
        for name in names:
            started = time.monotonic()
            try:
                RUNS[name](exe, version, work)
                print(f"windows e2e {name}: ok ({time.monotonic() - started:.1f} s)")
            except Exception as failure:  # noqa: BLE001 - any fault is a failed run
                failed.append(name)
                print(f"windows e2e {name}: FAILED: {failure}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
