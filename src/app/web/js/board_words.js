// The names every board shares, as the server gives them (/api/board's
// `branches`: 子 … 亥 in their order), kept once the page has read them. The
// layer replies list palaces by their branch's place in that order, and the
// double hours are named by it.
let branches = [];

export function useBoardWords(reply) {
  branches = reply?.branches || [];
}

export const branchAt = (i) => branches[i];
export const branchIndex = (branch) => branches.indexOf(branch);
export const allBranches = () => branches;
