#pragma once

#include <cstddef>
#include <vector>

/** True when `b` is `a` played from some other point of the loop. */
inline bool isRotationOf (const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t shift = 0; shift < a.size(); ++shift)
    {
        if (a[shift] != b[0])
            continue;

        std::size_t i = 0;

        while (i < a.size() && b[i] == a[(i + shift) % a.size()])
            ++i;

        if (i == a.size())
            return true;
    }

    return false;
}
