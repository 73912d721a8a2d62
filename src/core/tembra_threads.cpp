/*
 * The few threads of the fast readers and writers: each does its slice of
 * the work, and a thread that cannot be started leaves its slice to the
 * calling thread, so that the work is done either way.
 */
#include "tembra_files.h"

#include <new>
#include <system_error>
#include <thread>
#include <vector>

int tembra_on_threads(int threads, const std::function<int(int)> &slice)
{
    std::vector<int> done((size_t)threads, 0);
    std::vector<std::thread> workers((size_t)threads);
    std::vector<bool> started((size_t)threads, false);
    for (int t = 1; t < threads; t++) {
        try {
            workers[(size_t)t] = std::thread([&, t]() { done[(size_t)t] = slice(t); });
            started[(size_t)t] = true;
        } catch (const std::system_error &) {
        } catch (const std::bad_alloc &) {
        }
    }
    done[0] = slice(0);
    int all = done[0] != 0;
    for (int t = 1; t < threads; t++) {
        if (started[(size_t)t])
            workers[(size_t)t].join();
        else
            done[(size_t)t] = slice(t);
        all = all && done[(size_t)t] != 0;
    }
    return all;
}
