"""Builds add-on trees for the integration tests and benchmarks: a folder served as POI_files
by a real server, with its list file written by vornak-mklist."""
import os
import random
import subprocess

MKLIST = os.environ.get("VORNAK_MKLIST", "vornak-mklist")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def read(path):
    with open(path, "rb") as source:
        return source.read()


def sample_files():
    """A small tree with every kind of file the pass treats specially."""
    return {
        "eq2ui_mainhud_map.xml": b'<?xml version="1.0"?>\n<Page Name="Map"/>\n',
        "vornak/poi.xml": b"<Zone>\n  <Poi>Gates &amp; Stables</Poi>\n</Zone>\n",
        "vornak/styles.xml": b"\xef\xbb\xbf<?xml version=\"1.0\"?>\r\n<Styles>\r\n</Styles>\r\n",
        "images/maps/antonica.png": bytes(range(256)) * 40,
        "images/maps/old town.png": b"\x89PNG\r\n\x1a\n" + b"\x00" * 700,
        "images/icons/quest.png": b"\x89PNG\r\n\x1a\n" + bytes(300),
        "images/icons/empty.dat": b"",
        "readme.txt": b"sample\n",
    }


def generated_files(count, seed=1, min_size=1024, max_size=64 * 1024):
    """`count` deterministic files of random bytes, spread over the standard folders (the updater
    makes only those; a file in any other missing folder fails to store)."""
    rng = random.Random(seed)
    folders = ("images/maps/", "images/icons/", "vornak/")
    files = {}
    for index in range(count):
        size = rng.randint(min_size, max_size)
        files[f"{folders[index % len(folders)]}file{index:05}.png"] = rng.randbytes(size)
    return files


def make_site(root, files, exist_globs=(), exclude_globs=()):
    """Writes `files` under root/POI_files and its extrafile_list.xml; returns the POI_files
    path."""
    poi = os.path.join(root, "POI_files")
    os.makedirs(poi, exist_ok=True)
    for relative, data in files.items():
        write(os.path.join(poi, relative), data)
    write_list(poi, exist_globs, exclude_globs)
    return poi


def serve_tree(root, name, files, exist_globs=()):
    """Writes a site under root/name/POI_files. A file name with a space is also served under the
    name with "+", as the updater asks for it; the list names only the spaced one."""
    poi = make_site(os.path.join(root, name), files, exist_globs, exclude_globs=["*+*"])
    for relative in files:
        if " " in relative:
            os.link(os.path.join(poi, relative), os.path.join(poi, relative.replace(" ", "+")))
    return poi


def write_list(poi, exist_globs=(), exclude_globs=()):
    args = [MKLIST]
    args += [f"--exist={glob}" for glob in exist_globs]
    args += [f"--exclude={glob}" for glob in exclude_globs]
    args.append(poi)
    listing = subprocess.run(args, check=True, capture_output=True).stdout
    write(os.path.join(poi, "extrafile_list.xml"), listing)
    return listing


def stored_form(relative, data):
    """The bytes the updater stores for a served file: an ".xml" body that starts with a byte
    order mark gets its first line's CR LF turned into LF."""
    if relative.lower().endswith(".xml") and data.startswith(b"\xef\xbb\xbf"):
        end = data.find(b"\r")
        newline = data.find(b"\n")
        if end != -1 and (newline == -1 or end < newline):
            return data[:end] + b"\n" + data[end + 2:]
    return data
