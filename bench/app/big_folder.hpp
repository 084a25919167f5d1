#pragma once
// The simulated phone's fixture of one big folder, for the benchmarks that
// load it into a window.
#include <QByteArray>
#include <QString>

#include <random>

namespace vantorell::bench {

// A folder "Big" of `files` files, in the phone's order: unpadded numbers,
// sizes and dates in no order of theirs.
inline QByteArray folderFixture(int files) {
  std::mt19937 random(7);
  QByteArray fixture = R"({"bare":true,"model":"Bench Phone","files":[)";
  fixture.reserve(files * 80);
  for (int i = 0; i < files; ++i) {
    if (i)
      fixture += ',';
    fixture += QStringLiteral(R"({"path":"Big/file%1.jpg","size":%2,"modified":%3})")
                   .arg(i)
                   .arg(1000 + random() % 5000000)
                   .arg(1600000000 + random() % 100000000)
                   .toUtf8();
  }
  fixture += "]}";
  return fixture;
}

} // namespace vantorell::bench
