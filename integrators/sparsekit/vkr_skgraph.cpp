// Sparse kit: breadth-first level structures of a matrix graph, reversal,
// masked degrees, pseudo-peripheral nodes and striping into subdomains.
#include "integrators/sparsekit/vkr_sparsekit.h"

extern "C" {

int add_lvst__(int *istart, int *iend, int *nlev, int *riord, int *ja, int *ia, int *mask,
               int *maskval)
{
    (void)nlev;
    --riord, --ja, --ia, --mask;
    int nod = *iend;
    // Positions istart+1..iend of riord hold the current level; each neighbour still carrying
    // maskval is appended after iend and its mask cleared, so it is taken once.
    for (int ir = *istart + 1; ir <= *iend; ++ir) {
        const int i = riord[ir];
        for (int k = ia[i]; k < ia[i + 1]; ++k) {
            const int j = ja[k];
            if (mask[j] == *maskval) {
                ++nod;
                mask[j] = 0;
                riord[nod] = j;
            }
        }
    }
    *istart = *iend;
    *iend = nod;
    return 0;
}

int bfs_(int *n, int *ja, int *ia, int *nfirst, int *iperm, int *mask, int *maskval, int *riord,
         int *levels, int *nlev)
{
    // A nonzero first element of iperm makes iperm the order in which unvisited nodes are tried as
    // new starts; otherwise nodes are tried 1 to n.
    const bool permut = iperm[0] != 0;
    int *MASK = mask - 1;
    int *RIORD = riord - 1;
    int *LEVELS = levels - 1;
    *nlev = 0;
    int istart = 0;
    int ii = 0;
    int iend = *nfirst;
    for (int j = 1; j <= *nfirst; ++j) MASK[RIORD[j]] = 0;
    for (;;) {
        // The levels of the current component.
        do {
            ++*nlev;
            // The loop ends once a level adds no nodes, so nlev counts only nonempty levels.
            LEVELS[*nlev] = istart + 1;
            add_lvst__(&istart, &iend, nlev, riord, ja, ia, mask, maskval);
        } while (istart < iend);
        // The next unvisited masked node starts a new level.
        int nod = 0;
        // Only nodes whose mask equals maskval are reached, so a node of another component starts
        // a level of its own and level numbering continues.
        while (++ii <= *n) {
            nod = permut ? iperm[ii - 1] : ii;
            if (MASK[nod] == *maskval) break;
        }
        if (ii > *n) break;
        istart = iend;
        ++iend;
        RIORD[iend] = nod;
        MASK[nod] = 0;
    }
    LEVELS[*nlev + 1] = iend + 1;
    // Every visited node, starts included, gets maskval back.
    for (int j = 1; j <= iend; ++j) MASK[RIORD[j]] = *maskval;
    return 0;
}

int rversp_(int *n, int *riord)
{
    for (int j = 0; j < *n / 2; ++j) {
        const int it = riord[j];
        riord[j] = riord[*n - 1 - j];
        riord[*n - 1 - j] = it;
    }
    return 0;
}

int maskdeg_(int *ja, int *ia, int *nod, int *mask, int *maskval)
{
    int deg = 0;
    for (int k = ia[*nod - 1]; k < ia[*nod]; ++k)
        if (mask[ja[k - 1] - 1] == *maskval) ++deg;
    return deg;
}

int perphn_(int *n, int *ja, int *ia, int *init, int *mask, int *maskval, int *nlev, int *riord,
            int *levels)
{
    int nlevp = 0;
    int noPerm = 0;
    int one = 1;
    for (;;) {
        riord[0] = *init;
        bfs_(n, ja, ia, &one, &noPerm, mask, maskval, riord, levels, nlev);
        // The search stops once a sweep gives no more levels than the last, leaving nlev, riord
        // and levels from the final init.
        if (*nlev <= nlevp) return 0;
        int mindeg = *n + 1;
        // In the last level the node with the fewest neighbours carrying maskval becomes the next
        // start; ties go to the first.
        for (int k = levels[*nlev - 1]; k < levels[*nlev]; ++k) {
            int nod = riord[k - 1];
            const int deg = maskdeg_(ja, ia, &nod, mask, maskval);
            if (deg < mindeg) {
                *init = nod;
                mindeg = deg;
            }
        }
        nlevp = *nlev;
    }
}

int stripes_(int *nlev, int *riord, int *levels, int *ip, int *map, int *mapptr, int *ndom)
{
    int *LEVELS = levels - 1;
    *ndom = 1;
    int ib = 1;
    const int nsiz = LEVELS[*nlev + 1] - LEVELS[1];
    auto share = [&]() {
        const int left = *ip - *ndom + 1;
        // Each target splits what is left evenly: with nsiz = 10 and ip = 3 the domains get 4, 3
        // and 3 nodes.
        return (nsiz - ib) / (left > 1 ? left : 1) + 1;
    };
    int psiz = share();
    mapptr[0] = ib;
    int ktr = 0;
    for (int ilev = 1; ilev <= *nlev; ++ilev) {
        for (int k = LEVELS[ilev]; k < LEVELS[ilev + 1]; ++k) {
            map[ib - 1] = riord[k - 1];
            ++ib;
            ++ktr;
            // A domain also closes at the last node; the extra domain opened by the final close is
            // taken back after the loop, leaving ndom+1 pointers in mapptr.
            if (ktr >= psiz || k >= nsiz) {
                ++*ndom;
                mapptr[*ndom - 1] = ib;
                psiz = share();
                ktr = 0;
            }
        }
    }
    --*ndom;
    return 0;
}

int dblstr_(int *n, int *ja, int *ia, int *ip1, int *ip2, int *nfirst, int *riord, int *ndom,
            int *map, int *mapptr, int *mask, int *levels, int *iwk)
{
    int maskval = 1;
    for (int j = 0; j < *n; ++j) mask[j] = maskval;
    iwk[0] = 0;
    int nlev = 0;
    bfs_(n, ja, ia, nfirst, iwk, mask, &maskval, riord, levels, &nlev);
    stripes_(&nlev, riord, levels, ip1, map, mapptr, ndom);
    if (*ip2 <= 1) return 0;

    // Keep the first striping in iwk: pointers, then the nodes.
    const int ndp1 = *ndom + 1;
    // iwk[0..ndom] point past themselves into a copy of the nodes, so iwk[iwk[idom-1]-1] is the
    // first node of stripe idom.
    for (int j = 0; j < ndp1; ++j) iwk[j] = ndp1 + mapptr[j];
    for (int j = 1; j < mapptr[*ndom]; ++j) iwk[ndp1 + j - 1] = map[j - 1];
    // Marking each node with its stripe number confines the searches below to one stripe.
    for (int idom = 1; idom <= *ndom; ++idom)
        for (int k = mapptr[idom - 1]; k < mapptr[idom]; ++k) mask[map[k - 1] - 1] = idom;

    // Each stripe cut again from its pseudo-peripheral node.
    int jdom = 1;
    mapptr[0] = 1;
    for (int idom = 1; idom <= *ndom; ++idom) {
        maskval = idom;
        int init = iwk[iwk[idom - 1] - 1];
        perphn_(n, ja, ia, &init, mask, &maskval, &nlev, riord, levels);
        const int nextdom = mapptr[jdom - 1];
        int kdom = 0;
        stripes_(&nlev, riord, levels, ip2, map + nextdom - 1, mapptr + jdom - 1, &kdom);
        // stripes_ wrote a local start of 1 over this slot; it is set back, and the other pointers
        // are shifted by nextdom - 1 into the shared map.
        mapptr[jdom - 1] = nextdom;
        for (int j = jdom; j <= jdom + kdom - 1; ++j) mapptr[j] = nextdom + mapptr[j] - 1;
        jdom += kdom;
    }
    *ndom = jdom - 1;
    return 0;
}

}  // extern "C"
