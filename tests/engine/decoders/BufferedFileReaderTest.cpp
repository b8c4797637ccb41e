// The buffered reader gives the same bytes as reading the file directly,
// whatever mix of reads and seeks comes, across buffer boundaries, past the
// end and after seeks that leave the buffer.
#include "BufferedFileReader.h"
#include "DecoderFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <utility>

using namespace dectest;

namespace {

TEST(BufferedFileReader, RandomReadsAndSeeksMatchTheFile) {
    TempDir dir;
    const std::string path = dir.file("data.bin");
    const Bytes content = randomBytes(1000, 3);
    writeBytes(path, content);

    // A buffer of 64 bytes: most operations cross or leave it.
    engine::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    engine::BufferedFileReader reader(std::move(fd), content.size(), 64);
    ASSERT_TRUE(reader.ok());

    std::mt19937 random(11);
    long position = 0;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        if (random() % 3 == 0) {
            const int whence = static_cast<int>(random() % 3); // SEEK_SET, SEEK_CUR, SEEK_END
            const long offset = static_cast<long>(random() % 1300) - (whence == SEEK_SET ? 100 : 650);
            const long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : 1000;
            const off_t got = reader.seek(offset, whence);
            if (base + offset < 0) {
                EXPECT_EQ(got, -1);
            } else {
                EXPECT_EQ(got, base + offset);
                position = base + offset;
            }
        } else {
            const size_t count = random() % 200;
            Bytes got(count + 1, 0xAA);
            const ssize_t n = reader.read(got.data(), count);
            const size_t expected =
                position >= 1000 ? 0 : std::min(count, static_cast<size_t>(1000 - position));
            ASSERT_EQ(n, static_cast<ssize_t>(expected));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, content.begin() + std::min(position, 1000L)));
            EXPECT_EQ(got[count], 0xAA); // nothing written past what was asked
            position += n;
        }
    }
}

} // namespace
