// The one lock of all image graphics. Images are decoded on the editor's
// loader thread (message 96) while the window thread draws and sizes them,
// and the loaded-image cache is process-wide: decoding, first-use loading,
// drawing, size queries and every use of the cache hold this lock.
#pragma once

#include <boost/thread/lock_guard.hpp>
#include <boost/thread/recursive_mutex.hpp>

boost::recursive_mutex& QV_imageLock();

using QV_ImageLockGuard = boost::lock_guard<boost::recursive_mutex>;
