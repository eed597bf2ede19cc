#!/usr/bin/env python3
"""Renders the robustness table of docs/testing.md from what the tests proved, or checks it.

The reliability test scripts (tests/reliability/test_*.py) each write a summary of the cases
that passed (robustness/<name>.json in their build folder, see reliability_support.Summary); the
fuzzing rows come from the fuzz targets and their seed corpora in fuzz/. The table stands in
docs/testing.md between the two marker lines below.

    robustness_table.py --write --results DIR [--document FILE]   rewrite the table
    robustness_table.py --check --results DIR [--document FILE]   fail when it differs

After `ctest` the results are in build/tests/reliability/robustness. When a case was skipped on
this machine (no root, no mount namespaces), the table cannot be checked here and --check says so
and passes; CI runs every case."""
import argparse
import glob
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
BEGIN = "<!-- robustness table: begin (tests/reliability/robustness_table.py --write) -->"
END = "<!-- robustness table: end -->"
FUZZ_SECONDS = 12  # scripts/fuzz's default time per target


def script_names():
    return sorted(os.path.basename(p)[len("test_"):-len(".py")]
                  for p in glob.glob(os.path.join(HERE, "test_*.py")))


def load_results(results_dir):
    rows, missing = [], []
    for name in script_names():
        path = os.path.join(results_dir, name + ".json")
        if not os.path.exists(path):
            missing.append(name)
            continue
        with open(path, encoding="utf-8") as f:
            rows += json.load(f)["rows"]
    return rows, missing


def fuzz_rows():
    with open(os.path.join(SOURCE, "fuzz", "CMakeLists.txt"), encoding="utf-8") as f:
        targets = re.findall(r"vornak_add_fuzzer\(NAME (fuzz_\w+) SOURCES (\S+)", f.read())
    rows = []
    for target, source in targets:
        with open(os.path.join(SOURCE, "fuzz", source), encoding="utf-8") as f:
            comment = []
            for line in f:
                if not line.startswith("//"):
                    break
                comment.append(line[2:].strip())
        what = " ".join(comment).split(". ")[0].rstrip(".")
        what = what[len("Fuzzes "):] if what.startswith("Fuzzes ") else what
        seeds = len([p for p in glob.glob(os.path.join(SOURCE, "fuzz", "corpus",
                                                       target[len("fuzz_"):], "*"))
                     if os.path.isfile(p)])
        rows.append((f"Fuzzing `{target}`: {what}",
                     f"{seeds} seed and regression inputs, then {FUZZ_SECONDS} s of generated "
                     f"ones per test run"))
    return rows


def outcome_counts(cases):
    counts = {}
    for _, outcome in cases:
        counts[outcome] = counts.get(outcome, 0) + 1
    return "; ".join(f"{outcome} (×{n})" if n > 1 else outcome for outcome, n in counts.items())


def cell(text):
    return text.replace("|", "\\|").replace("\n", " ")


def render(rows):
    lines = [BEGIN,
             "| Class of input or fault | Cases | Outcome | Checked in every case |",
             "|---|---|---|---|"]
    for title, cases in fuzz_rows():
        lines.append(f"| {cell(title)} | {cell(cases)} | no finding | the target's own checks "
                     "(its top comment); no crash, sanitizer report or leak; no input over 10 s "
                     "or 2 GiB |")
    for row in rows:
        lines.append(f"| {cell(row['title'])} | {len(row['cases'])} | "
                     f"{cell(outcome_counts(row['cases']))} | {cell(row['checks'])} |")
    lines.append("")
    lines.append("<details><summary>Every case</summary>")
    lines.append("")
    for row in rows:
        lines.append(f"- {row['title']}:")
        for case, outcome in row["cases"]:
            lines.append(f"  - {case}: {outcome}")
    lines.append("")
    lines.append("</details>")
    lines.append(END)
    return "\n".join(lines) + "\n"


def current_block(text):
    start = text.find(BEGIN)
    end = text.find(END)
    if start < 0 or end < start:
        return None
    return text[start:end + len(END) + 1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    parser.add_argument("--results", required=True)
    parser.add_argument("--document", default=os.path.join(SOURCE, "docs", "testing.md"))
    args = parser.parse_args()

    rows, missing = load_results(args.results)
    if missing:
        print(f"robustness_table: no results of {', '.join(missing)} in {args.results}; "
              "run the reliability tests first", file=sys.stderr)
        return 1
    skipped = [(row["title"], case) for row in rows for case, outcome in row["cases"]
               if outcome.startswith("skipped")]
    block = render(rows)
    with open(args.document, encoding="utf-8") as f:
        document = f.read()
    old = current_block(document)

    if args.write:
        if skipped:
            print("robustness_table: not written, cases were skipped here: "
                  + "; ".join(case for _, case in skipped), file=sys.stderr)
            return 1
        if old is None:
            document = document.rstrip("\n") + "\n\n## Robustness\n\n" + block
        else:
            document = document.replace(old, block)
        with open(args.document, "w", encoding="utf-8") as f:
            f.write(document)
        print(f"robustness_table: {args.document} written")
        return 0

    if skipped:
        print("robustness_table: cannot check the table here, cases were skipped on this "
              "machine: " + "; ".join(case for _, case in skipped))
        return 0
    if old is None:
        print(f"robustness_table: {args.document} has no robustness table", file=sys.stderr)
        return 1
    if old != block:
        import difflib
        sys.stderr.writelines(difflib.unified_diff(
            old.splitlines(True), block.splitlines(True), args.document, "what the tests proved"))
        print("robustness_table: the document's table differs from what the tests proved; run\n"
              f"  python3 tests/reliability/robustness_table.py --write --results {args.results}",
              file=sys.stderr)
        return 1
    print("robustness_table: the document's table matches what the tests proved")
    return 0


if __name__ == "__main__":
    sys.exit(main())
