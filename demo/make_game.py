#!/usr/bin/env python3
"""Writes the bundled demo game: some tens of files, a few MB, always the same bytes."""
import random
import sys
from pathlib import Path

FOLDERS = ["data", "data/maps", "data/sounds", "data/textures", "bin", "docs"]


def main() -> None:
    target = Path(sys.argv[1])
    rng = random.Random(2026)
    for index in range(40):
        folder = FOLDERS[index % len(FOLDERS)]
        size = rng.choice([0, 100, 4096, 65536, 100000, 250000])
        path = target / folder / f"file {index:02d}.dat"
        path.parent.mkdir(parents=True, exist_ok=True)
        # Half compressible text, half noise, like real game data.
        text = (f"demo asset {index}\n" * (size // 32 + 1)).encode()[: size // 2]
        noise = bytes(rng.getrandbits(8) for _ in range(size - len(text)))
        path.write_bytes(text + noise)
    (target / "bin" / "TavrinClient.exe").write_bytes(b"demo client\n")
    (target / "docs" / "readme.txt").write_text("Tavrin demo game.\n")


if __name__ == "__main__":
    main()
