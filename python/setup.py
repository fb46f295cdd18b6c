"""pip install . builds the module with the project's own CMake, offline, with what Debian
ships (python3-setuptools, python3-pybind11, cmake, g++): no package is fetched."""

import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        for line in cmake:
            if line.startswith("project(velkor VERSION "):
                return line.split()[2]
    raise RuntimeError("no version in CMakeLists.txt")


class CMakeBuild(build_ext):
    """Builds the target velkor_python into the package's place in the build."""

    def build_extension(self, ext):
        package_dir = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.check_call([
            "cmake", "-S", SOURCE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
            "-DVELKOR_TESTS=OFF", "-DVELKOR_PYTHON=" + sys.executable,
            "-DVELKOR_PYTHON_PACKAGE_DIR=" + package_dir])
        jobs = str(min(os.cpu_count() or 1, 6))
        subprocess.check_call(
            ["cmake", "--build", build_dir, "--target", "velkor_python", "--parallel", jobs])


setup(
    name="velkor",
    version=project_version(),
    description="Makes Standard MIDI Files smaller without changing how they sound",
    packages=["velkor"],
    package_data={"velkor": ["py.typed", "_velkor.pyi"]},
    ext_modules=[Extension("velkor._velkor", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    zip_safe=False,
)
