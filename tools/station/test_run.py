"""Running the unittest cases of a test script with what its command line gave them.

A script parses its own command line and hands the values to run() by name; each test case
class of the script then runs as a subclass that holds them as class attributes (so that
setUpClass sees them too), declared on the class for the reader:

    class Scenario(unittest.TestCase):
        build: Build  # the build under test, from --build and --program

    sys.exit(test_run.run(sys.modules[__name__], options.tests, build=build))

A script that needs the masked namespace, for itself or for a program that it starts, calls
skip_without_masked_namespace() first.
"""

from __future__ import annotations

import sys
import types
import unittest

from .masked_namespace import why_no_masked_namespace

SKIPPED = 77
"""The exit status of a test script that was skipped (the tests' SKIP_RETURN_CODE in CTest)."""


def skip_without_masked_namespace() -> None:
    """Where no masked namespace can be made, says why on one line ("skipped: ...") and exits
    with SKIPPED: without it the serial devices could not be hidden, and skipping is safe."""
    why = why_no_masked_namespace()
    if why:
        print("skipped: " + why, flush=True)
        sys.exit(SKIPPED)


def test_cases(module: types.ModuleType) -> dict[str, type[unittest.TestCase]]:
    """The test case classes defined in the module, by name."""
    return {name: value for name, value in vars(module).items()
            if isinstance(value, type) and issubclass(value, unittest.TestCase)
            and value.__module__ == module.__name__}


def run(module: types.ModuleType, names: list[str] | None = None, **arguments) -> int:
    """Runs the named tests of the module ("Class" or "Class.test_method"; all when none are
    named), verbosely, each class given the arguments; returns the exit status (0: passed)."""
    cases = test_cases(module)
    loader = unittest.TestLoader()
    suite = unittest.TestSuite()
    for name in names or sorted(cases):
        class_name, _, method = name.partition(".")
        if class_name not in cases:
            raise SystemExit("%s: no test case %r (%s)" % (module.__name__, class_name,
                                                           ", ".join(sorted(cases))))
        case = cases[class_name]
        given = type(case.__name__, (case,), dict(arguments, __module__=case.__module__,
                                                  __qualname__=case.__qualname__))
        methods = [method] if method else loader.getTestCaseNames(given)
        suite.addTests(given(method) for method in methods)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1
