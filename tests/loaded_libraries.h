// The libraries a model library brings into a process, for the tests that
// measure what its load leaves behind.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

// The libraries that a load of path brings in besides itself (path is
// loaded and unloaded again). A test that measures the heap across loads of
// path keeps them loaded throughout, so that what it sees is path's own: a
// system library unloaded with it and loaded again with the next can keep
// some heap each time (the quad-precision maths library registers its
// printf modifiers with the C library anew).
inline std::vector<std::string> librariesLoadedWith(const char *path)
{
    std::vector<std::string> names;
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    link_map *self = nullptr;
    if (!handle) return names;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &self) == 0 && self)
        for (link_map *l = self->l_next; l; l = l->l_next)
            if (l->l_name && *l->l_name) names.push_back(l->l_name);
    dlclose(handle);
    return names;
}
