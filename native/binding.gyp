# The add-on for node-gyp: what scripts/install.js builds when no prebuilt binary loads, running
# node-gyp in this folder (paths are relative to native/). It is not at the package's root, where
# pnpm and Bun would run node-gyp on install for any binding.gyp they find. The same sources and
# flags as the CMake target in native/addon/CMakeLists.txt (CMake stays the development build:
# tests, sanitizers, fuzzers, prebuilds); tests/binding-gyp.test.js keeps the source lists in step
# and the node-gyp CI job checks that both builds give the same bytes.
{
  'target_defaults': {
    'default_configuration': 'Release',
    'include_dirs': ['.'],
    # NAPI_VERSION from binding/, the regex limit from logging/, the kernel variants from engine/
    # (only its *_portable.cc files read them), NDEBUG as in a CMake Release build.
    'defines': ['NAPI_VERSION=8', '_GLIBCXX_REGEX_STATE_LIMIT=10000', 'NDEBUG'],
    # node's common.gypi asks for gnu++17 without exceptions or RTTI and quiets unused parameters;
    # the logger catches what <regex> throws, and C++20 with every warning as in the CMake build.
    'cflags!': ['-fno-exceptions', '-fno-rtti', '-Wno-unused-parameter'],
    'cflags_cc!': ['-fno-exceptions', '-fno-rtti', '-std=gnu++17'],
    # No contraction into fused multiply-adds outside the kernels that ask for them: the same bytes
    # on every machine and from every build.
    'cflags': ['-O3', '-fPIC', '-Wall', '-Wextra', '-ffp-contract=off', '-fvisibility=hidden'],
    'cflags_cc': ['-std=c++20', '-fexceptions', '-frtti', '-fvisibility-inlines-hidden'],
    'xcode_settings': {
      'CLANG_CXX_LANGUAGE_STANDARD': 'c++20',
      'GCC_ENABLE_CPP_EXCEPTIONS': 'YES',
      'GCC_ENABLE_CPP_RTTI': 'YES',
      'GCC_SYMBOLS_PRIVATE_EXTERN': 'YES',
      'GCC_OPTIMIZATION_LEVEL': '3',
      'MACOSX_DEPLOYMENT_TARGET': '11.0',
      'OTHER_CFLAGS': ['-Wall', '-Wextra', '-ffp-contract=off'],
    },
    'conditions': [
      ['target_arch=="x64"', {
        'defines': ['OSTREL_HAVE_AVX2_FMA_VARIANT', 'OSTREL_HAVE_AVX512_VARIANT'],
      }],
      ['target_arch=="arm64"', {
        'defines': ['OSTREL_HAVE_NEON_VARIANT'],
      }],
    ],
  },
  'targets': [
    {
      'target_name': 'ostrel_resampler_native_velisto',
      'type': 'loadable_module',
      'sources': [
        'text/format.cc', 'text/utf8.cc', 'logging/filter.cc', 'logging/line_format.cc',
        'logging/logger.cc',
        'engine/lagrange/polynomial_resampler.cc', 'engine/engine_error.cc', 'engine/lagrange/frame_walk.cc',
        'engine/lagrange/degree7_portable.cc', 'engine/sinc/sinc_filter.cc', 'engine/sinc/half_band.cc', 'engine/sinc/sinc_resampler.cc',
        'engine/sinc/sinc_portable.cc',
        'files/file_io.cc', 'files/byte_source.cc',
        'pcm/pcm_decode.cc', 'pcm/pcm_encode.cc', 'pcm/frame_source.cc',
        'files/file_frames.cc', 'pcm/byte_store.cc', 'pcm/sinks.cc',
        'files/output_writer.cc',
        'binding/array_view.cc', 'binding/async_task.cc', 'binding/binding_error.cc',
        'binding/buffer_handle.cc', 'binding/decode.cc', 'binding/export_table.cc',
        'binding/export_values.cc', 'binding/module.cc', 'binding/result_buffer.cc',
        'pipeline/resample_planes.cc', 'pipeline/stream_resampler.cc', 'addon/operations.cc',
        'addon/registration.cc', 'addon/resampler_class.cc', 'addon/result_store.cc',
      ],
      'conditions': [
        ['target_arch=="x64"', {
          'dependencies': ['ostrel_kernels_avx2', 'ostrel_kernels_avx512'],
        }],
        ['target_arch=="arm64"', {
          # NEON is part of every arm64 CPU: no flags of their own.
          'sources': ['engine/lagrange/degree7_neon.cc', 'engine/sinc/sinc_neon.cc'],
        }],
        # Each system's side of files and of the logger's output.
        ['OS=="win"', {
          'sources': ['files/windows/system_file.cc', 'logging/windows/terminal.cc'],
        }, {
          'sources': ['files/posix/system_file.cc', 'logging/posix/terminal.cc'],
        }],
        # napi_register_module_v1 is the module's only exported symbol: an ELF version script, on
        # macOS a list of exports (node-gyp leaves the Node-API functions to the process there).
        ['OS=="linux"', {
          'ldflags': ['-Wl,--version-script=<(module_root_dir)/binding/exports.map'],
        }],
        ['OS=="mac"', {
          'xcode_settings': {
            'OTHER_LDFLAGS': ['-Wl,-exported_symbols_list,<(module_root_dir)/binding/exports_macos.list'],
          },
        }],
      ],
    },
  ],
  'conditions': [
    # gyp has no flags per source file, so each x86-64 kernel with wider instructions is a static
    # library of its own; the CPU check at load time picks it, the rest stays baseline x86-64.
    ['target_arch=="x64"', {
      'targets': [
        {
          'target_name': 'ostrel_kernels_avx2',
          'type': 'static_library',
          'sources': ['engine/lagrange/degree7_avx2.cc', 'engine/sinc/sinc_avx2.cc'],
          'cflags': ['-mavx2', '-mfma'],
          'xcode_settings': { 'OTHER_CFLAGS': ['-mavx2', '-mfma'] },
        },
        {
          'target_name': 'ostrel_kernels_avx512',
          'type': 'static_library',
          'sources': ['engine/sinc/sinc_avx512.cc'],
          'cflags': ['-mavx512f', '-mavx2', '-mfma'],
          'xcode_settings': { 'OTHER_CFLAGS': ['-mavx512f', '-mavx2', '-mfma'] },
        },
      ],
    }],
  ],
}
