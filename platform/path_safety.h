// Whether another user can change where a path leads.  Root acting on a
// target folder acts wherever the path takes it at that moment; when someone
// else can swap a folder on the way for a link (to /etc, say), root's rebuilds,
// adds and deletes land there.  The run judges the target's path before it
// opens the folder, as sudoedit judges the file it is asked to edit.
//
// The rule, with "trusted" meaning owned by root or by the user running:
//
//   The path is walked from "/" (a relative path from the current folder's
//   real path) as the kernel resolves it: "." stays, ".." goes back one
//   folder, and every symbolic link met on the way, the last component's
//   included, is read and followed (an absolute link from "/" again, a
//   relative one from the link's folder), at most 40 of them.  Every
//   component reached, each link itself and every folder the links lead
//   through, is one of:
//
//   - a folder above the target, or a symbolic link: it is safe when its
//     entry is safe (below) and it is trusted.  A folder's owner can change
//     what it holds whatever its mode; a link that another user owns is
//     refused as sudoedit refuses one.
//   - the target folder itself (the last component, after every link): only
//     its entry is judged.  It may be owned by a service user (/srv/quorvel
//     owned by quorvel): what it holds is protected by how the run works in
//     it, not here.
//
//   An entry (the component's name in its folder) is safe when that folder
//   is trusted and neither group nor others may write to it (a POSIX ACL
//   that lets a named user write shows as the group write bit), or when the
//   folder is trusted and sticky (as /tmp is) and the component is trusted:
//   in a sticky folder only the component's owner and the folder's owner
//   may rename or remove it.  "/" has no entry and must be trusted.
//
//   A component that does not exist ends the walk: it is refused when others
//   may create it (its folder fails the entry rule, sticky or not, since the
//   creator would own it), and otherwise left to the caller, who finds the
//   folder missing.  So does a component that is neither a folder nor a
//   link: the caller finds no folder there, and its entry was judged.
//
// Once a path passes, nobody but root and the user running can change where
// it leads, so the result still holds when the folder is opened afterwards.
//
// On Windows nothing is judged and every path passes: who may change a
// folder there is said by its ACL, not by an owner and mode bits, and this
// check does not read ACLs.
#pragma once

#include <string>

namespace rivelo {

struct PathSafety {
  bool safe = true;
  // When not safe: the component that makes it so, as a path from "/" (the
  // folder reached, links resolved), and why, as the end of a sentence that
  // names it ("/home/nobody belongs to user nobody, who could ...").
  std::string component;
  std::string reason;
};

// True when the process runs as root (effective user 0), the only case in
// which a target's path is judged: a user acting on a folder acts with no
// more rights than whoever could swap it.  Never on Windows.
bool RunsAsRoot();

// Judges `path` by the rule above.  A component that cannot be examined (an
// error other than "does not exist" or "not a folder") makes it unsafe, with
// the system's reason.
PathSafety JudgePathSafety(const std::string& path);

}  // namespace rivelo
