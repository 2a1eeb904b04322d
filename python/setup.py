"""Builds nemrik._nemrik over Nemrik's static library.

The library comes from the source tree this folder belongs to (found from
setup.py's own location, or named by NEMRIK_ROOT): setup.py configures it
with CMake in a build directory of its own (by default under build/, or the
folder NEMRIK_BUILD_DIR names, to keep it across builds; NEMRIK_CMAKE_ARGS
adds options to its configuration), builds the target
nemrik_static and links libnemrik.a into the module, so the module needs no
Nemrik library at run time.
"""

import os
import re
import shlex
import shutil
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
HEADER = Path("include", "nemrik", "nemrik.h")


def source_root() -> Path:
    named = os.environ.get("NEMRIK_ROOT")
    root = Path(named).resolve() if named else HERE.parent
    if not (root / HEADER).is_file() or not (root / "CMakeLists.txt").is_file():
        where = f"NEMRIK_ROOT={named}" if named else f"{root} (the folder around {HERE.name}/)"
        raise SystemExit(
            f"nemrik: Nemrik's source tree was not found at {where}: the package is built "
            f"from a checkout of the repository, with {HEADER} and CMakeLists.txt at its "
            "root. Build it from python/ inside the checkout, or set NEMRIK_ROOT to the "
            "checkout."
        )
    return root


def library_version(header: Path) -> str:
    text = header.read_text()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        m = re.search(rf"^#define NEMRIK_VERSION_{part} (\d+)$", text, re.M)
        if not m:
            raise SystemExit(f"nemrik: {header} defines no NEMRIK_VERSION_{part}")
        parts.append(m.group(1))
    return ".".join(parts)


ROOT = source_root()


class build_ext_with_library(build_ext):
    """Builds the static library with CMake before the extension."""

    def run(self) -> None:
        library = self.build_library()
        for ext in self.extensions:
            ext.extra_objects.append(str(library))
            # Linked again whenever the library or its header changed.
            ext.depends += [str(library), str(ROOT / HEADER)]
        super().run()

    def build_library(self) -> Path:
        named = os.environ.get("NEMRIK_BUILD_DIR")
        tree = Path(named).resolve() if named else Path(self.build_temp).resolve() / "library"
        archive = tree / "archive"
        if not (tree / "CMakeCache.txt").is_file():
            generator = ["-G", "Ninja"] if shutil.which("ninja") else []
            self.run_cmake(
                "-S", str(ROOT), "-B", str(tree), *generator,
                "-DCMAKE_BUILD_TYPE=Release", "-DNEMRIK_TESTS=OFF",
                "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
                f"-DCMAKE_ARCHIVE_OUTPUT_DIRECTORY={archive}",
                *shlex.split(os.environ.get("NEMRIK_CMAKE_ARGS", "")),
            )
        jobs = str(self.parallel or os.cpu_count() or 1)
        self.run_cmake("--build", str(tree), "--target", "nemrik_static", "--parallel", jobs)
        library = archive / "libnemrik.a"
        if not library.is_file():
            raise SystemExit(f"nemrik: no {library}: NEMRIK_BUILD_DIR must name a folder that "
                             "only this build configures")
        return library

    def run_cmake(self, *args: str) -> None:
        if shutil.which("cmake") is None:
            raise SystemExit("nemrik: cmake is needed to build the library (apt-get install cmake)")
        self.announce("cmake " + " ".join(args), level=2)
        subprocess.run(["cmake", *args], check=True)


setup(
    version=library_version(ROOT / HEADER),
    ext_modules=[
        Extension(
            "nemrik._nemrik",
            sources=["src/_nemrik.c"],
            include_dirs=[str(ROOT / "include")],
            define_macros=[("NEMRIK_STATIC", "1")],
            extra_compile_args=["-Wall", "-Wextra"],
            # The library is C++; its symbols stay inside the module.
            libraries=["stdc++", "m"],
            extra_link_args=["-Wl,--exclude-libs,ALL"],
        )
    ],
    cmdclass={"build_ext": build_ext_with_library},
)
