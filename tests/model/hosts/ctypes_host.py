"""A Python host loading model libraries with ctypes: two models RTLD_GLOBAL
keep their own tables, dlclose leaves nothing of a model mapped, and a rebuilt
model at the same path loads as the new one.

    python3 ctypes_host.py LIBDIR
"""
import _ctypes
import ctypes
import os
import shutil
import sys
import tempfile

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("failed:", what, file=sys.stderr)


def states(lib):
    sizes = [ctypes.c_int(-1) for _ in range(4)]
    lib.VKRGetSizes(*[ctypes.byref(s) for s in sizes])
    return sizes[2].value


def mapped(path):
    with open("/proc/self/maps") as maps:
        return any(path in line for line in maps)


def close(lib):
    _ctypes.dlclose(lib._handle)


def main(libdir):
    testmodel = os.path.join(libdir, "testmodel.so")
    harvoldt = os.path.join(libdir, "harvoldt.so")
    with tempfile.TemporaryDirectory() as tmp:
        # The first model this process loads, then a rebuilt one at its path.
        path = os.path.join(tmp, "model.so")
        shutil.copyfile(testmodel, path)
        lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
        check(states(lib) == 3, "the test model's states")
        close(lib)
        del lib
        check(not mapped(path), "the first model is still mapped after dlclose")
        os.unlink(path)
        shutil.copyfile(harvoldt, path)
        lib = ctypes.CDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
        check(states(lib) == 140, "the rebuilt model's states: %d" % states(lib))
        close(lib)
        del lib
        check(not mapped(path), "the rebuilt model is still mapped after dlclose")

    # Two models RTLD_GLOBAL, in both orders.
    for first, second, counts in ((testmodel, harvoldt, (3, 140)), (harvoldt, testmodel, (140, 3))):
        a = ctypes.CDLL(first, mode=os.RTLD_NOW | os.RTLD_GLOBAL)
        b = ctypes.CDLL(second, mode=os.RTLD_NOW | os.RTLD_GLOBAL)
        check((states(a), states(b)) == counts,
              "%s then %s: states %d and %d" % (first, second, states(a), states(b)))
        close(b)
        close(a)
        del a, b
        check(not mapped(first) and not mapped(second), "a model is still mapped after dlclose")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
