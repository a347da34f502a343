"""A headless LibreOffice of its own for the tests that have it open
workbooks, driven through its Python bridge (python3-uno)."""

import os
import shutil
import subprocess
import sys
import time

SKIP = 77


class LibreOffice:
    """A headless LibreOffice of its own (profile in the work folder), driven
    through its Python bridge."""

    def __init__(self, workdir):
        try:
            import uno  # noqa: F401
        except ImportError:
            sys.exit(SKIP)
        soffice = shutil.which("soffice")
        if soffice is None:
            sys.exit(SKIP)
        import uno
        self.uno = uno
        pipe = "zarvane_agile_%d" % os.getpid()
        profile = "file://" + os.path.join(workdir, "lo-profile")
        self.process = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--norestore", "--nologo", "-env:UserInstallation=" + profile,
             "--accept=pipe,name=%s;urp;" % pipe], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = uno.getComponentContext()
        resolver = context.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", context)
        deadline = time.monotonic() + 180
        while True:
            try:
                remote = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.process.kill()
                    raise
                time.sleep(0.5)
        self.desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)

    def cell_a1(self, path, password):
        """A1's text, or None when the workbook does not open."""
        from com.sun.star.beans import PropertyValue

        def prop(name, value):
            p = PropertyValue()
            p.Name, p.Value = name, value
            return p

        url = self.uno.systemPathToFileUrl(os.path.abspath(path))
        try:
            document = self.desktop.loadComponentFromURL(
                url, "_blank", 0, (prop("Hidden", True), prop("ReadOnly", True), prop("Password", password)))
        except Exception:
            return None
        if document is None:
            return None
        try:
            return document.Sheets.getByIndex(0).getCellByPosition(0, 0).String
        finally:
            document.close(True)

    def close(self):
        try:
            self.desktop.terminate()
        except Exception:
            pass
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
