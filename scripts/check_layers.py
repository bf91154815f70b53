#!/usr/bin/env python3
"""Checks that every file of the engine and the game includes only headers of
its own library or of libraries its library depends on, directly or through
another library, and that only engine/platform/ includes the OS's headers or
reads the environment.

The layers are read from the orvex_module calls of the top CMakeLists.txt, the
one place they are declared: a library owns its FOLDER (the longest folder
wins) and the files it names under POSIX_ONLY (with their headers); DEPS
names the libraries it may use. Exits non-zero and lists every include that
reaches past them."""

import os
import re
import subprocess
import sys

KEYWORDS = {"FOLDER", "SOURCES", "EXCLUDE", "POSIX_ONLY", "DEPS"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"((?:engine|game)/[^"]+)"')
OS_CALL = re.compile(r'^\s*#\s*include\s+<(unistd\.h|windows\.h|pthread\.h|fcntl\.h|dirent\.h|io\.h|direct\.h|'
                     r'shlobj\.h|objbase\.h|sys/[^>]+)>|(?<![\w.>])(?:std::)?(?:getenv|setenv|unsetenv|putenv)\s*\(')
OS_FOLDER = "engine/platform/"


def read_modules(cmake_text):
    """{library: (folder, owned file stems, deps)} from the orvex_module calls."""
    text = "\n".join(line.split("#", 1)[0] for line in cmake_text.splitlines())
    modules = {}
    for match in re.finditer(r"^\s*orvex_module\(([^)]*)\)", text, re.MULTILINE):
        words = match.group(1).split()
        name, section, args = words[0], None, {}
        for word in words[1:]:
            if word in KEYWORDS:
                section = word
                args.setdefault(section, [])
            elif section:
                args[section].append(word)
        folder = (args.get("FOLDER") or [None])[0]
        if folder is None:
            sys.exit(f"check_layers: {name} declares no FOLDER")
        owned = {os.path.splitext(p)[0] for p in args.get("POSIX_ONLY", [])}
        modules[name] = (folder.rstrip("/"), owned, args.get("DEPS", []))
    for name, (_, _, deps) in modules.items():
        modules[name] = (modules[name][0], modules[name][1], [d for d in deps if d in modules])
    return modules


def closure(modules):
    """Each library with every library it reaches through DEPS."""
    reach = {}
    for name in modules:
        seen, todo = set(), [name]
        while todo:
            for dep in modules[todo.pop()][2]:
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        reach[name] = seen | {name}
    return reach


def owner(path, modules):
    stem = os.path.splitext(path)[0]
    for name, (_, owned, _) in modules.items():
        if stem in owned:
            return name
    best = None
    for name, (folder, _, _) in modules.items():
        if path.startswith(folder + "/") and (best is None or len(folder) > len(modules[best][0])):
            best = name
    return best


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    os.chdir(root)
    with open("CMakeLists.txt", encoding="utf-8") as f:
        modules = read_modules(f.read())
    reach = closure(modules)
    files = subprocess.run(
        ["git", "ls-files", "--cached", "--others", "--exclude-standard", "--",
         "engine/*.h", "engine/*.cpp", "game/*.h", "game/*.cpp"],
        check=True, capture_output=True, text=True).stdout.split()
    problems = []
    for path in sorted(files):
        if not os.path.exists(path):
            continue
        mine = owner(path, modules)
        if mine is None:
            problems.append(f"{path}: in no library's folder (orvex_module FOLDER in CMakeLists.txt)")
            continue
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                if not path.startswith(OS_FOLDER) and OS_CALL.search(line):
                    problems.append(f"{path}:{number}: calls the OS directly; put the call behind a header of "
                                    f"{OS_FOLDER}")
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                theirs = owner(header, modules)
                if theirs is None:
                    problems.append(f"{path}:{number}: {header} is in no library's folder")
                elif theirs not in reach[mine]:
                    problems.append(f"{path}:{number}: {mine} includes {header} of {theirs}, "
                                    f"which it does not depend on")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"layers: {len(problems)} problem(s)", file=sys.stderr)
        return 1
    print(f"layers: {len(files)} files checked against {len(modules)} libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
