// Verifying and unpacking a 300 MB release archive: the size, checksum and
// signature pass, and the unpacking into a fresh folder, both from the
// mapped file. Reports MB/s, the process's peak resident size and its
// anonymous (heap) resident size, which stays small because the archive is
// mapped, never copied. The peak resident size counts the mapped archive.
#include <sodium.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "update/UpdateManifest.h"
#include "update/UpdateVerifier.h"
#include "update/ZipWriter.h"

namespace {

using namespace vantorell;

constexpr qint64 kFileSize = 10 * 1024 * 1024;
constexpr int kFiles = 30;

struct Archive {
  QTemporaryDir dir;
  QString path;
  QString publicKey;
  UpdateManifest manifest;
};

// The archive, made once: thirty stored files of pseudo-random bytes in a
// bundle, signed with a key made for the run.
Archive &archive() {
  static const std::unique_ptr<Archive> made = [] {
    auto a = std::make_unique<Archive>();
    a->path = a->dir.filePath(QStringLiteral("release.zip"));
    QByteArray block(1024 * 1024, '\0');
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      memcpy(block.data() + i, &state, 8);
    }
    {
      ZipWriter zip(a->path, ZipWriter::Compression::store);
      zip.addFolder(QStringLiteral("Vantorell.app"));
      zip.addFolder(QStringLiteral("Vantorell.app/Contents"));
      zip.addFolder(QStringLiteral("Vantorell.app/Contents/Resources"));
      for (int f = 0; f < kFiles; ++f) {
        int chunk = 0;
        zip.addFile(QStringLiteral("Vantorell.app/Contents/Resources/data%1.bin").arg(f), kFileSize, [&] {
          block[0] = char(f);
          block[1] = char(chunk++);
          return QByteArrayView(block);
        });
      }
      zip.close();
    }
    if (sodium_init() < 0)
      abort();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    a->publicKey = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(pk), sizeof pk).toBase64());
    QFile file(a->path);
    file.open(QIODevice::ReadOnly);
    const qint64 size = file.size();
    const uchar *bytes = file.map(0, size);
    unsigned char digest[crypto_hash_sha256_BYTES], signature[crypto_sign_BYTES];
    crypto_hash_sha256(digest, bytes, static_cast<unsigned long long>(size));
    crypto_sign_detached(signature, nullptr, bytes, static_cast<unsigned long long>(size), sk);
    a->manifest.size = size;
    a->manifest.sha256 = QString::fromLatin1(QByteArray(reinterpret_cast<char *>(digest), sizeof digest).toHex());
    a->manifest.signature =
        QString::fromLatin1(QByteArray(reinterpret_cast<char *>(signature), sizeof signature).toBase64());
    return a;
  }();
  return *made;
}

long anonymousResidentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  for (const QByteArray &line : status.readAll().split('\n'))
    if (line.startsWith("RssAnon:"))
      return line.mid(8).trimmed().split(' ').value(0).toLong();
  return 0;
}

void report(benchmark::State &state, qint64 bytes) {
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["anon_rss_MiB"] = double(anonymousResidentKiB()) / 1024.0;
}

void BM_VerifyMapped(benchmark::State &state) {
  Archive &a = archive();
  QFile file(a.path);
  file.open(QIODevice::ReadOnly);
  const uchar *bytes = file.map(0, file.size());
  const QByteArrayView view(reinterpret_cast<const char *>(bytes), file.size());
  for (auto _ : state)
    UpdateVerifier::verify(view, a.manifest, a.publicKey);
  report(state, file.size());
}
BENCHMARK(BM_VerifyMapped)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UnpackMapped(benchmark::State &state) {
  Archive &a = archive();
  QFile file(a.path);
  file.open(QIODevice::ReadOnly);
  const uchar *bytes = file.map(0, file.size());
  const QByteArrayView view(reinterpret_cast<const char *>(bytes), file.size());
  const QString target = a.dir.filePath(QStringLiteral("app"));
  for (auto _ : state) {
    const QString app = UpdateVerifier::unpack(view, target);
    benchmark::DoNotOptimize(app);
  }
  QDir(target).removeRecursively();
  report(state, file.size());
}
// The unpacking runs on a thread of its own: wall time, not this thread's CPU.
BENCHMARK(BM_UnpackMapped)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
