#pragma once

// What each corpus file holds and what a sound reader does with it, as peers see it: one run of
// Debian's python3 with pydicom over the whole corpus (with dcmdump's verdict on each file
// beside it, and gdcmconv's decoding of each encapsulated one), made once per test program and
// kept. Tables pick their files by these classes
// (every file with an image, every multi-frame file, every file a reader must refuse) and
// judge our reader against the expected outcome, never against what our reader made of it.

#include "core/tests/Corpus.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace corpus
{

// What a sound reader does with a file.
enum class Outcome
{
    Header,      // lists its data set; it holds no image
    Image,       // lists its data set and decodes its image
    RefuseImage, // lists its data set but cannot make its image (reason says why)
    RefuseFile   // cannot read it as a data set at all (reason says why)
};

inline const char* OutcomeName(Outcome outcome)
{
    switch (outcome)
    {
        case Outcome::Header: return "header";
        case Outcome::Image: return "image";
        case Outcome::RefuseImage: return "refuse-image";
        case Outcome::RefuseFile: return "refuse-file";
    }
    return "?";
}

// One file of the corpus as the peers classify it.
struct FileClass
{
    std::string file;      // below corpus::Root(), as corpus::Files() names it
    bool meta = false;     // a file meta group is present
    bool preamble = false; // the 128-byte preamble and "DICM"
    std::string syntax;    // transfer syntax UID: the meta group's, or the encoding the peer found
    bool syntaxFromMeta = false;
    // The meta group names a syntax other than the data set's own encoding (the peer read on with
    // the encoding it found).
    bool relabelled = false;
    std::string kind; // dicomdir, sr, rt, waveform, seg, pmap or other (images and the rest)
    bool pixelData = false;
    bool compressed = false; // an encapsulated syntax
    int rows = 0, columns = 0, frames = 0, samples = 0, bitsAllocated = 0, bitsStored = 0;
    int pixelRepresentation = -1; // -1 when absent
    std::string photometric;
    uint64_t pixelBytes = 0; // the Pixel Data value's length (all fragments' bytes when encapsulated)
    int fragments = 0;       // encapsulated: fragments after the offset table
    int wholeFrames = 0;     // native: frames the value holds whole
    bool damaged = false;    // truncated, or holds less than its header describes
    Outcome outcome = Outcome::RefuseFile;
    std::string reason;        // why an image or the file is refused; the peer's words
    bool dcmdumpReads = false; // dcmdump lists the file without an error
    std::string dcmdumpError;  // dcmdump's first error line otherwise
    // Where dcmdump cannot list a file that pydicom reads: pydicom's elements, each as its path
    // ("(0040,a730)[0](0040,a040)": the element in the first item) and VR ("OB_or_OW" where it
    // could not tell).
    std::vector<std::pair<std::string, std::string>> pydicomElements;

    bool IsDicomDir() const { return kind == "dicomdir"; }
    bool IsMultiFrame() const { return frames > 1; }
};

namespace detail
{

// Run by Debian's python3: argv[1] the corpus root, argv[2] dcmdump, argv[3] gdcmconv, then the
// files. One line a file: the name, then key=value fields separated by tabs.
inline const char* ClassifierScript()
{
    return R"PY(
import os, subprocess, sys, tempfile, warnings
from concurrent.futures import ThreadPoolExecutor
import pydicom
from pydicom import uid as U
from pydicom.encaps import get_frame_offsets, generate_pixel_data_fragment
from pydicom.filebase import DicomBytesIO

root, dcmdump, gdcmconv, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
ENCAP = set([U.RLELossless]) | set(U.JPEGTransferSyntaxes) | set(U.JPEGLSTransferSyntaxes) | \
    set(U.JPEG2000TransferSyntaxes) | set(['1.2.840.10008.1.2.4.100', '1.2.840.10008.1.2.4.101'])

def clean(text):
    return ' '.join(str(text).split())[:200]

def kind_of(sop):
    s = str(sop or '')
    if s == '1.2.840.10008.1.3.10': return 'dicomdir'
    if s.startswith('1.2.840.10008.5.1.4.1.1.88.'): return 'sr'
    if s.startswith('1.2.840.10008.5.1.4.1.1.481.'): return 'rt'
    if s.startswith('1.2.840.10008.5.1.4.1.1.9.'): return 'waveform'
    if s == '1.2.840.10008.5.1.4.1.1.66.4': return 'seg'
    if s == '1.2.840.10008.5.1.4.1.1.30': return 'pmap'
    return 'other'

def peer_dumps(paths):
    # One dcmdump run for every file: its error lines come before the line naming the file.
    run = subprocess.run([dcmdump] + paths, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode < 0:
        sys.exit('dcmdump was killed by signal %d' % -run.returncode)
    errors, pending = {}, []
    for line in run.stderr.decode('latin-1').split('\n'):
        if not line.startswith('E:'):
            continue
        marker = ' reading file: '
        if marker in line:
            name = line[line.index(marker) + len(marker):].strip()
            errors[name] = clean((pending or [line])[0])
            pending = []
        else:
            pending.append(line)
    return errors

def listing(ds, parent=''):
    # Every element as path=VR, the path naming its sequences and items: (0040,a730)[0](0040,a040).
    seen, out = {}, []
    for elem in ds:
        tag = '(%04x,%04x)' % (elem.tag.group, elem.tag.element)
        path = parent + tag
        seen[path] = seen.get(path, 0) + 1
        if seen[path] > 1:
            path += '#%d' % seen[path]
        out.append('%s=%s' % (path, str(getattr(elem.VR, 'value', elem.VR)).replace(' ', '_')))
        if elem.VR == 'SQ':
            for i, item in enumerate(elem.value):
                out.extend(listing(item, '%s[%d]' % (path, i)))
    return out

def gdcm_decodes(path, folder):
    # gdcmconv --raw decodes every frame of an encapsulated file or fails.
    target = os.path.join(folder, '%d.dcm' % abs(hash(path)))
    run = subprocess.run([gdcmconv, '--raw', path, target], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                         timeout=300)
    if run.returncode < 0:
        sys.exit('gdcmconv was killed by signal %d on %s' % (-run.returncode, path))
    if os.path.exists(target):
        os.remove(target)
    return run.returncode == 0, clean(run.stderr.decode('latin-1').strip().split('\n')[-1])

def one(rel, out):
    path = os.path.join(root, rel)
    error = dump_errors.get(path, '')
    reads = not error
    out['dcmdump'] = 'ok' if reads else 'fails'
    if error:
        out['dcmdumperror'] = error
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter('always')
        try:
            ds = pydicom.dcmread(path, force=True)
            for _ in ds.iterall():
                pass
        except Exception as e:
            out['outcome'] = 'refuse-file'
            out['reason'] = clean(type(e).__name__ + ': ' + str(e))
            return
        said = ' '.join(str(w.message) for w in caught)
    meta = getattr(ds, 'file_meta', None)
    out['meta'] = '1' if meta is not None and len(meta) else '0'
    out['preamble'] = '1' if ds.preamble is not None else '0'
    ts = meta.get('TransferSyntaxUID') if meta is not None else None
    out['syntaxfrommeta'] = '1' if ts else '0'
    if not ts:
        ts = U.ImplicitVRLittleEndian if ds.is_implicit_VR else (
            U.ExplicitVRLittleEndian if ds.is_little_endian else U.ExplicitVRBigEndian)
    out['syntax'] = str(ts)
    if 'Expected explicit VR, but found implicit VR' in said or 'Expected implicit VR, but found explicit VR' in said:
        out['relabelled'] = '1'
    # A peer that can read the file neither by its syntax nor by its encoding.
    if not reads and 'PixelData' not in error and not out.get('relabelled'):
        out['damaged'] = '1' if 'larger' in error or 'premature' in error else '0'
        out['outcome'] = 'refuse-file'
        out['reason'] = error
        return
    if not reads:
        out['elements'] = ' '.join(listing(ds))
    sop = (meta.get('MediaStorageSOPClassUID') if meta is not None else None) or ds.get('SOPClassUID')
    out['kind'] = 'dicomdir' if 'DirectoryRecordSequence' in ds else kind_of(sop)
    pixel = 'PixelData' in ds
    out['pixel'] = '1' if pixel else '0'
    for key, name in (('rows', 'Rows'), ('columns', 'Columns'), ('samples', 'SamplesPerPixel'),
                      ('bits', 'BitsAllocated'), ('stored', 'BitsStored'), ('sign', 'PixelRepresentation')):
        v = ds.get(name)
        if v not in (None, ''):
            out[key] = str(int(v))
    frames = 1
    try:
        if ds.get('NumberOfFrames') not in (None, ''):
            frames = int(ds.NumberOfFrames)
    except Exception:
        out['framesnote'] = clean('Number of Frames unreadable: %r' % ds['NumberOfFrames'].value)
    out['frames'] = str(frames)
    if 'PhotometricInterpretation' in ds:
        out['photometric'] = clean(ds.PhotometricInterpretation)
    compressed = str(ts) in ENCAP
    out['compressed'] = '1' if compressed else '0'
    if not pixel:
        out['outcome'] = 'header'
        return
    missing = [n for n in ('Rows', 'Columns', 'BitsAllocated', 'SamplesPerPixel', 'PhotometricInterpretation')
               if ds.get(n) in (None, '')]
    if missing:
        out['outcome'] = 'refuse-image'
        out['reason'] = 'no image module: ' + ' '.join(missing)
        return
    data = ds['PixelData'].value or b''
    out['pixelbytes'] = str(len(data))
    rows, cols, samples, bits = int(ds.Rows), int(ds.Columns), int(ds.SamplesPerPixel), int(ds.BitsAllocated)
    if compressed:
        try:
            fp = DicomBytesIO(data)
            fp.is_little_endian = True
            get_frame_offsets(fp)
            fragments = list(generate_pixel_data_fragment(fp))
        except Exception as e:
            out['outcome'] = 'refuse-image'
            out['reason'] = clean('fragments unreadable: %s' % e)
            return
        out['fragments'] = str(len(fragments))
        if not fragments:
            out['outcome'] = 'refuse-image'
            out['reason'] = 'no fragments'
            return
        if str(ts) == U.RLELossless:
            try:
                ds.pixel_array
            except Exception as e:
                out['outcome'] = 'refuse-image'
                out['reason'] = clean('RLE decode: %s' % e)
                return
        elif not gdcm.get(rel, (False, 'not tried'))[0]:
            out['outcome'] = 'refuse-image'
            out['reason'] = clean('gdcmconv --raw cannot decode it: %s' % gdcm.get(rel, (False, 'not tried'))[1])
            return
    else:
        per = (rows * cols * samples * bits + 7) // 8
        if str(ds.PhotometricInterpretation).strip() in ('YBR_FULL_422', 'YBR_PARTIAL_422'):
            per = per * 2 // 3
        whole = len(data) // per if per else 0
        out['wholeframes'] = str(whole)
        if whole < frames:
            out['damaged'] = '1'
        if whole == 0:
            out['outcome'] = 'refuse-image'
            out['reason'] = 'pixel data holds %d bytes, a frame needs %d' % (len(data), per)
            return
    out['outcome'] = 'image'

dump_errors = peer_dumps([os.path.join(root, rel) for rel in files])
# The frames of encapsulated files (RLE aside, which pydicom decodes), decoded by GDCM on all cores.
def encapsulated(rel):
    try:
        meta = pydicom.dcmread(os.path.join(root, rel), force=True, stop_before_pixels=True).file_meta
        return str(meta.get('TransferSyntaxUID', '')) in ENCAP - set([U.RLELossless])
    except Exception:
        return False
with tempfile.TemporaryDirectory() as folder, ThreadPoolExecutor(max(1, len(os.sched_getaffinity(0)))) as pool:
    chosen = [rel for rel in files if encapsulated(rel)]
    gdcm = dict(zip(chosen, pool.map(lambda rel: gdcm_decodes(os.path.join(root, rel), folder), chosen)))
for rel in files:
    fields = {}
    try:
        one(rel, fields)
    except Exception as e:
        fields['outcome'] = 'refuse-file'
        fields['reason'] = clean('classifier: %s: %s' % (type(e).__name__, e))
    print(rel + ''.join('\t%s=%s' % kv for kv in fields.items()))
)PY";
}

inline int Number(const std::map<std::string, std::string>& fields, const char* key, int absent)
{
    auto it = fields.find(key);
    return it == fields.end() ? absent : std::atoi(it->second.c_str());
}

inline FileClass Parse(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    FileClass c;
    std::getline(in, c.file, '\t');
    for (std::string field; std::getline(in, field, '\t');)
    {
        const size_t eq = field.find('=');
        if (eq != std::string::npos)
            fields[field.substr(0, eq)] = field.substr(eq + 1);
    }
    auto text = [&](const char* key) { return fields.count(key) ? fields[key] : std::string(); };
    auto flag = [&](const char* key) { return text(key) == "1"; };
    c.meta = flag("meta");
    c.preamble = flag("preamble");
    c.syntax = text("syntax");
    c.syntaxFromMeta = flag("syntaxfrommeta");
    c.relabelled = flag("relabelled");
    c.kind = text("kind");
    c.pixelData = flag("pixel");
    c.compressed = flag("compressed");
    c.rows = Number(fields, "rows", 0);
    c.columns = Number(fields, "columns", 0);
    c.frames = Number(fields, "frames", 0);
    c.samples = Number(fields, "samples", 0);
    c.bitsAllocated = Number(fields, "bits", 0);
    c.bitsStored = Number(fields, "stored", 0);
    c.pixelRepresentation = Number(fields, "sign", -1);
    c.photometric = text("photometric");
    c.pixelBytes = std::strtoull(text("pixelbytes").c_str(), nullptr, 10);
    c.fragments = Number(fields, "fragments", 0);
    c.wholeFrames = Number(fields, "wholeframes", 0);
    c.damaged = flag("damaged");
    const std::string outcome = text("outcome");
    c.outcome = outcome == "header"         ? Outcome::Header
                : outcome == "image"        ? Outcome::Image
                : outcome == "refuse-image" ? Outcome::RefuseImage
                                            : Outcome::RefuseFile;
    c.reason = text("reason");
    if (!text("framesnote").empty())
        c.reason += (c.reason.empty() ? "" : "; ") + text("framesnote");
    c.dcmdumpReads = text("dcmdump") == "ok";
    c.dcmdumpError = text("dcmdumperror");
    std::istringstream elements(text("elements"));
    for (std::string element; elements >> element;)
    {
        const size_t eq = element.rfind('=');
        if (eq != std::string::npos)
            c.pydicomElements.emplace_back(element.substr(0, eq), element.substr(eq + 1));
    }
    return c;
}

} // namespace detail

// Every corpus file with its class, in corpus::Files() order. Made once per program; a
// classifier that does not run, or leaves a file out, fails every calling test.
inline const std::vector<FileClass>& Classes()
{
    static std::once_flag once;
    static std::vector<FileClass> classes;
    static std::string failure;
    std::call_once(once,
                   []
                   {
                       const std::vector<std::string> files = Files();
                       std::vector<std::string> args = {LUMORA_TOOL_PYTHON3,        "-c",
                                                        detail::ClassifierScript(), Root(),
                                                        LUMORA_TOOL_DCMDUMP,        LUMORA_TOOL_GDCMCONV};
                       args.insert(args.end(), files.begin(), files.end());
                       const testsupport::ToolResult result = testsupport::RunTool(args);
                       std::istringstream lines(result.output);
                       for (std::string line; std::getline(lines, line);)
                           if (!line.empty())
                               classes.push_back(detail::Parse(line));
                       if (!result.Exited() || result.exitCode != 0 || classes.size() != files.size())
                       {
                           failure = "the corpus classifier gave " + std::to_string(classes.size()) + " classes for " +
                                     std::to_string(files.size()) +
                                     " files: " + testsupport::DescribeEnd({"python3"}, result);
                           classes.clear();
                       }
                   });
    if (!failure.empty())
        ADD_FAILURE() << failure;
    return classes;
}

// The class of one file (named as corpus::Files() names it); fails the calling test and gives an
// empty class when the classifier does not know it.
inline FileClass ClassOf(const std::string& file)
{
    for (const FileClass& c : Classes())
        if (c.file == file)
            return c;
    ADD_FAILURE() << "corpus file not classified: " << file;
    return {};
}

// The classes that pass a test, in corpus order.
template <typename Pick> std::vector<FileClass> ClassesWhere(Pick pick)
{
    std::vector<FileClass> picked;
    for (const FileClass& c : Classes())
        if (pick(c))
            picked.push_back(c);
    return picked;
}

} // namespace corpus
