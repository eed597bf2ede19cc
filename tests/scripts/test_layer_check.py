"""scripts/layer-check over small source trees: each folder's rule fails on an include that breaks
it, names the file and line, and passes what the folder may include."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "layer-check"

# (source, include line, allowed)
CASES = [
    ("update/run/pass.cpp", '#include "platform/fs/local_files.h"', True),
    ("update/run/pass.cpp", '#include "update/hash/hash.h"', True),
    ("update/hash/hash.h", "#include <cstdint>", True),
    ("update/hash/hash.h", "#include <thread>", True),
    ("update/run/pass.cpp", "#include <windows.h>", False),
    ("update/run/pass.cpp", "#include <unistd.h>", False),
    ("update/run/pass.cpp", "#include <sys/stat.h>", False),
    ("update/run/pass.cpp", "#include <openssl/evp.h>", False),
    ("update/run/pass.cpp", "#include <filesystem>", False),
    ("update/run/pass.cpp", "#include <fstream>", False),
    ("update/list/list.h", "#include <QString>", False),
    ("update/list/list.h", '#include "worker/one_thread.h"', False),
    ("update/list/list.h", '#include "app/settings.h"', False),
    ("update/hash/digest.cpp", '#include "update/run/pass_profile.h"', False),
    ("update/signature/check.cpp", '#include "update/run/update_run.h"', False),
    ("update/run/pass.cpp", '#include "update/signature/list_signature.h"', True),
    ("worker/one_thread.h", '#include "platform/uiqueue/ui_queue.h"', True),
    ("worker/one_thread.h", "#include <thread>", True),
    ("worker/one_thread.h", '#include "platform/http/http_client.h"', False),
    ("worker/one_thread.h", '#include "update/run/update_run.h"', False),
    ("worker/one_thread.h", "#include <QtCore/QThread>", False),
    ("platform/fs/files_posix.cpp", "#include <unistd.h>", True),
    ("platform/fs/files_windows.cpp", "#include <windows.h>", True),
    ("platform/http/client.h", '#include "update/list/update_list.h"', False),
    ("platform/http/client.h", "#include <qglobal.h>", False),
    ("app/settings.cpp", '#include "update/list/update_list.h"', True),
    ("app/settings.cpp", "#include <QSettings>", False),
    ("app/form/form_logic.cpp", "#include <windows.h>", False),
    ("app/form/form_logic.cpp", '#include "app/window/main1.h"', False),
    ("app/window/main1.cpp", "#include <QWidget>", True),
    ("app/window/main1.cpp", "#include <Windows.h>", False),
    ("app/win32/form1.cpp", "#include <windows.h>", True),
    ("app/win32/form1.cpp", "#include <QObject>", False),
]


def run_check(root):
    return subprocess.run([sys.executable, str(SCRIPT), "--root", str(root)],
                          capture_output=True, text=True, timeout=60)


class LayerCheckTest(unittest.TestCase):
    def test_each_rule(self):
        for source, include, allowed in CASES:
            with self.subTest(source=source, include=include), \
                    tempfile.TemporaryDirectory() as folder:
                path = pathlib.Path(folder, source)
                path.parent.mkdir(parents=True)
                path.write_text(f"// a unit\n#pragma once\n{include}\n")
                result = run_check(folder)
                if allowed:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("1 sources include only what their folder may", result.stdout)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{source}:3: {include}: ", result.stderr)

    def test_every_fault_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            for source in ("update/a.cpp", "worker/b.h"):
                path = pathlib.Path(folder, source)
                path.parent.mkdir(parents=True)
                path.write_text("#include <QString>\n#include <vector>\n#include <QObject>\n")
            result = run_check(folder)
            self.assertEqual(result.returncode, 1)
            for named in ("update/a.cpp:1:", "update/a.cpp:3:", "worker/b.h:1:", "worker/b.h:3:"):
                self.assertIn(named, result.stderr)
            self.assertNotIn(":2:", result.stderr)

    def test_no_source_fails(self):
        with tempfile.TemporaryDirectory() as folder:
            result = run_check(folder)
            self.assertEqual(result.returncode, 1)
            self.assertIn("no source found", result.stderr)


if __name__ == "__main__":
    unittest.main()
