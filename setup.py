"""Builds the extension module orvane_tavrin through the project's CMake build.

The module is built for the interpreter that runs this file, without the tests and benchmarks,
and its version is the one that CMakeLists.txt gives to project(). CMAKE_ARGS in the environment
adds settings to the configure.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# build/ is the CMake build folder of the README's scripts; this build keeps out of it.
BUILD_FOLDER = "build-python"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(orvane_tavrin VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # One level below the checkout, as build/ is, so that a compiler cache finds the objects
        # of the README's build under the same relative paths.
        build_dir = ROOT / BUILD_FOLDER
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build_dir), *generator,
             "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DTAVRIN_TESTS=OFF", "-DTAVRIN_BENCH=OFF",
             "-DTAVRIN_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
             *shlex.split(os.environ.get("CMAKE_ARGS", ""))],
            check=True)
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "tavrin_python", "--parallel", str(os.cpu_count() or 1)],
            check=True)
        module = build_dir / "src" / "python_ffi" / ("orvane_tavrin" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, target)


setup(
    version=project_version(),
    packages=[],
    ext_modules=[Extension("orvane_tavrin", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_FOLDER}},
)
